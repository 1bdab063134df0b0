// The folder and archive tree of the local library: the install's folders and, inside each
// archive, the folders of its members, with counts. Choosing a node narrows the grid.
const ARROW = " → ";
// Children listed under one open node before a "more" line.
const TREE_CAP = 400;
const tree = { root: null, open: new Set() };

function newNode(key, label, archive) {
  return { key, label, archive, count: 0, children: new Map() };
}

// The tree nodes above one entry: its folders, its archive and the folders inside the archive.
function nodeSteps(path) {
  const arrow = path.indexOf(ARROW);
  const steps = [];
  const outside = (arrow >= 0 ? path.slice(0, arrow) : path).split("/");
  if (arrow < 0) outside.pop();  // a loose file's own name
  let key = "";
  outside.forEach((seg, i) => {
    key = key ? key + "/" + seg : seg;
    steps.push({ key, label: seg, archive: arrow >= 0 && i === outside.length - 1 });
  });
  if (arrow >= 0) {
    const inside = path.slice(arrow + ARROW.length).split("/");
    inside.pop();
    inside.forEach((seg, i) => {
      key = (i === 0 ? key + ARROW : key + "/") + seg;
      steps.push({ key, label: seg, archive: false });
    });
  }
  return steps;
}

// The part of a path that decides its tree nodes: all but the entry's own name.
function stepsKey(path) {
  const arrow = path.indexOf(ARROW);
  const slash = path.lastIndexOf("/");
  if (arrow >= 0 && slash < arrow) return path.slice(0, arrow + ARROW.length);
  return slash < 0 ? "" : path.slice(0, slash);
}

function buildTree() {
  const root = newNode("", "All textures", false);
  // Entries of one folder share their nodes: those are found once a folder.
  const chains = new Map();
  for (const e of state.local) {
    root.count++;
    const path = String(e.path || "");
    const key = stepsKey(path);
    let chain = chains.get(key);
    if (!chain) {
      chain = [];
      let node = root;
      for (const step of nodeSteps(path)) {
        const name = step.label + (step.archive ? "\u0000" : "");
        let next = node.children.get(name);
        if (!next) {
          next = newNode(step.key, step.label, step.archive);
          node.children.set(name, next);
        }
        chain.push(next);
        node = next;
      }
      chains.set(key, chain);
    }
    for (const node of chain) node.count++;
  }
  tree.root = root;
  tree.open = new Set([""]);
  renderTree();
}

// True when the entry lies in the chosen node.
function inTree(e) {
  const key = state.treeKey;
  const p = String(e.path || "");
  return p.startsWith(key + "/") || p.startsWith(key + ARROW);
}

function sortedChildren(node) {
  return [...node.children.values()].sort((a, b) => collator.compare(a.label, b.label));
}

function treeRow(node, depth) {
  const row = el("div", "tree-row");
  row.style.paddingLeft = depth * 12 + "px";
  row.setAttribute("role", "treeitem");
  if (node.children.size) {
    const open = tree.open.has(node.key);
    row.setAttribute("aria-expanded", String(open));
    const toggle = el("button", "tree-toggle", open ? "▾" : "▸");
    toggle.type = "button";
    toggle.title = (open ? "Close " : "Open ") + (node.key || "the library");
    toggle.setAttribute("aria-label", toggle.title);
    toggle.addEventListener("click", () => {
      if (tree.open.has(node.key)) tree.open.delete(node.key);
      else tree.open.add(node.key);
      renderTree();
      const again = [...$("folderTree").querySelectorAll(".tree-toggle")].find((t) => t.dataset.key === node.key);
      if (again) again.focus();
    });
    toggle.dataset.key = node.key;
    row.append(toggle);
  } else {
    row.append(el("span", "tree-leaf"));
  }
  const b = el("button", "tree-node" + (node.archive ? " archive" : ""));
  b.type = "button";
  b.dataset.key = node.key;
  b.title = (node.key || "Every texture of the library") + " · " + thousands(node.count) + " textures";
  if (node.key === state.treeKey) {
    b.classList.add("current");
    b.setAttribute("aria-current", "true");
  }
  b.append(el("span", "tree-label", node.label), el("span", "tree-count", thousands(node.count)));
  b.addEventListener("click", () => chooseNode(node.key));
  row.append(b);
  return row;
}

function renderTree() {
  const box = $("folderTree");
  const root = tree.root;
  const has = !!root && root.count > 0;
  box.hidden = $("treeHead").hidden = !has;
  if (!has) {
    box.replaceChildren();
    return;
  }
  $("treeTotal").textContent = thousands(root.count);
  const frag = document.createDocumentFragment();
  const walk = (node, depth) => {
    frag.append(treeRow(node, depth));
    if (!tree.open.has(node.key)) return;
    const kids = sortedChildren(node);
    for (const k of kids.slice(0, TREE_CAP)) walk(k, depth + 1);
    if (kids.length > TREE_CAP) frag.append(el("div", "hint", "Showing the first " + TREE_CAP + " of " + thousands(kids.length) + "."));
  };
  walk(root, 0);
  box.replaceChildren(frag);
  showTreeChoice();
}

function showTreeChoice() {
  $("treeChoice").hidden = !state.treeKey;
  $("treeChoiceText").textContent = state.treeKey;
}

// Narrows the grid to one node ("" for the whole library) and opens the nodes above it.
function chooseNode(key) {
  state.treeKey = key;
  state.page = 1;
  for (const step of nodeSteps(key + "/x")) tree.open.add(step.key);
  tree.open.add(key);
  renderTree();
  render();
  const current = $("folderTree").querySelector(".tree-node.current");
  if (current) current.focus({ preventScroll: true });
}

$("treeClear").addEventListener("click", () => {
  chooseNode("");
  $("search").focus();
});

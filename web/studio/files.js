// Files the user brings and takes: an imported image, recipe files, and downloads.

function readAs(file, how) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error || new Error("Could not read " + file.name));
    if (how === "text") reader.readAsText(file); else reader.readAsDataURL(file);
  });
}

async function importImage() {
  const input = $("stImport");
  const file = input.files && input.files[0];
  if (!file) return;
  try {
    if (file.size > IMPORT_LIMIT_BYTES) {
      setNotice("Choose an image smaller than 3.5 MB.", true);
      return;
    }
    const data = String(await readAs(file, "dataURL"));
    const comma = data.indexOf(",");
    cfg.inputImage = comma >= 0 ? data.slice(comma + 1) : "";
    $("stStyle").value = "import";
    $("stFileName").textContent = file.name;
    queuePreview();
  } catch (e) {
    setNotice(errorText(e), true);
  } finally {
    input.value = "";
  }
}

// Saves data under a file name through a temporary link; the object URL is released later.
function download(data, fileName, type) {
  const blob = data instanceof Blob ? data : new Blob([data], { type: type || "application/octet-stream" });
  const url = URL.createObjectURL(blob);
  const a = el("a");
  a.href = url;
  a.download = fileName;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
}

function saveProject() {
  try {
    const recipe = config(false);
    const text = JSON.stringify({ app: "Vantorel", version: PAGE_VERSION, recipe }, null, 2);
    download(text, recipe.name + ".vantorel.json", "application/json");
    setNotice("Editable recipe saved.");
  } catch (e) {
    setNotice(errorText(e), true);
  }
}

async function loadProject() {
  const input = $("stLoadProject");
  const file = input.files && input.files[0];
  if (!file) return;
  try {
    if (file.size > RECIPE_LIMIT_BYTES) throw new Error("Recipe is too large");
    const doc = JSON.parse(String(await readAs(file, "text")));
    if (!doc || typeof doc !== "object" || doc.app !== "Vantorel" || !doc.recipe || typeof doc.recipe !== "object") {
      throw new Error("Not a Vantorel recipe");
    }
    st.current = -1;
    renderPresets();
    applyConfig(doc.recipe);
    setNotice("Recipe loaded");
  } catch (e) {
    setNotice(errorText(e), true);
  } finally {
    input.value = "";
  }
}

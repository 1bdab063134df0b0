// Pack exports and the palette status that decides whether they can hold WAL files.

function packFileName(mode, recipe) {
  if (mode === "single") return recipe.name + "-Vantorel.zip";
  const family = mode === "creative" ? "Creative" : mode === "architecture" ? "Architecture" : "Industrial";
  return "Vantorel-" + family + "-" + mode + "-v" + PAGE_VERSION + ".zip";
}

function setExportBusy(busy, pressed) {
  st.busy = busy;
  $("studioWorkspace").querySelector(".st-exports").classList.toggle("busy", busy);
  for (const id of Object.keys(EXPORT_BUTTONS)) {
    const b = $(id);
    b.disabled = busy;
    b.classList.toggle("busy", busy && id === pressed);
  }
}

async function savePack(mode, pressed) {
  if (st.busy) return;
  setExportBusy(true, pressed);
  try {
    const recipe = config(false);
    setNotice("Generating and validating " + PACK_COUNTS[mode] + " textures. The export may take some time.");
    const includeWAL = $("stWal").checked;
    const res = await request.post("/api/studio/export", { single: recipe, mode, includeWAL }, EXPORT_ERROR_CHARS);
    const blob = await res.blob();
    download(blob, packFileName(mode, recipe), "application/zip");
    setNotice("Pack exported: " + (blob.size / 1048576).toFixed(1) + " MB" +
      (includeWAL ? " · native WAL and PNG" : " · PNG (WAL omitted)"));
  } catch (e) {
    setNotice("Export failed: " + errorText(e), true);
  } finally {
    setExportBusy(false);
  }
}

async function loadPalStatus() {
  try {
    const status = await request.getJSON("/api/status");
    const box = $("stPalette");
    const wal = $("stWal");
    box.classList.remove("ok", "warn");
    if (status.palette === true) {
      box.textContent = "Quake II palette loaded · " + (status.paletteSource || "");
      box.classList.add("ok");
      wal.disabled = false;
      wal.checked = true;
      $("stWalHelp").textContent = "Native WAL export uses the original palette from your Quake II installation.";
    } else {
      box.textContent = "Native WAL palette not yet loaded";
      box.classList.add("warn");
      wal.disabled = true;
      wal.checked = false;
      $("stWalHelp").textContent = "Load your main Quake II folder in Viewer to enable native WAL export. PNG exports remain available.";
    }
  } catch (_) {
    setNotice("Could not determine Quake II palette status.", true);
  }
}

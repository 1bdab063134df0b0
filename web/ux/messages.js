// Messages of this script and the guard that turns every failure in a handler into a message.

const $ = (id) => document.getElementById(id);

function errorText(e) {
  return e && e.message ? String(e.message) : String(e);
}

// A message on the studio's status line, in its error colour or its ordinary one.
function studioNotice(msg, err) {
  const studio = window.VantorelStudio;
  if (studio && typeof studio.setNotice === "function") {
    studio.setNotice(msg, !!err);
    return;
  }
  const line = $("stMessage");
  if (!line) return;
  line.textContent = msg;
  line.style.color = err ? "#f18b9b" : "#a1d8c9";
}

// The viewer's sampling help line.
function viewerHelp(msg) {
  const line = $("viewerSampleHelp");
  if (line) line.textContent = msg;
}

// Wraps an event handler so that nothing it throws or rejects escapes; the failure is reported on
// the status line of the screen in view.
function guard(fn) {
  return function (...args) {
    const report = (e) => {
      const studio = $("studioWorkspace");
      if (studio && !studio.hidden) studioNotice(errorText(e), true);
      else viewerHelp(errorText(e));
    };
    try {
      const out = fn.apply(this, args);
      if (out && typeof out.then === "function") out.then(undefined, report);
    } catch (e) {
      report(e);
    }
  };
}

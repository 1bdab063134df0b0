// Requests to the program's own server. A refused request becomes an Error whose message is the
// reply's text (trimmed, markup removed, cut to `limit` characters) and whose `status` is the
// reply's status; a request that never reached the server keeps the browser's own error.
const request = (() => {
  const REPLY_TEXT_LIMIT = 250;

  async function failure(res, limit = REPLY_TEXT_LIMIT) {
    let text = "";
    try { text = await res.text(); } catch (_) { text = ""; }
    text = text.trim().replace(/<[^>]*>/g, "").trim().slice(0, limit);
    const error = new Error(text || "HTTP " + res.status);
    error.status = res.status;
    return error;
  }

  // GET answered by JSON.
  async function getJSON(url, limit) {
    const res = await fetch(url, { headers: { Accept: "application/json" } });
    if (!res.ok) throw await failure(res, limit);
    return res.json();
  }

  // POST of a JSON body; every POST of the page carries the X-Vantorel header. Answers the
  // response itself, for callers that want a picture or an archive.
  async function post(url, body, limit) {
    const res = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Vantorel": "1" },
      body: JSON.stringify(body || {}),
    });
    if (!res.ok) throw await failure(res, limit);
    return res;
  }

  async function postJSON(url, body, limit) {
    return (await post(url, body, limit)).json();
  }

  return { failure, getJSON, post, postJSON };
})();

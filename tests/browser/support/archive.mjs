// A loopback HTTPS stand-in for the online texture archive: HTML index pages and files under a base
// path, a self-signed certificate made with the openssl command, optional per-path delays.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";

export const BASE_PATH = "/~quake2/baseq2/";

export function makeCertificate(dir) {
  const key = path.join(dir, "archive-key.pem"), cert = path.join(dir, "archive-cert.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"], { stdio: "ignore" });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert), certFile: cert };
}

// An Apache-style index page: a parent link, then one anchor per name (folders end in "/").
export function indexPage(title, names) {
  const rows = names.map((n) => `<tr><td><a href="${encodeURI(n)}">${n.replace(/&/g, "&amp;")}</a></td></tr>`).join("\n");
  return `<!DOCTYPE html><html><head><title>Index of ${title}</title></head><body><h1>Index of ${title}</h1>\n` +
    `<table><tr><td><a href="../">Parent Directory</a></td></tr>\n${rows}\n</table></body></html>\n`;
}

// `routes` maps a path below the base ("textures/", "textures/a.wal") to
// { body, status = 200, type, delay = 0 }. Every request is logged in `hits` with its arrival and end.
export async function startArchive(dir, routes) {
  const { key, cert, certFile } = makeCertificate(dir);
  const hits = [];
  const server = https.createServer({ key, cert }, (req, res) => {
    const url = new URL(req.url, "https://127.0.0.1");
    const rel = url.pathname.startsWith(BASE_PATH) ? decodeURIComponent(url.pathname.slice(BASE_PATH.length)) : null;
    const route = rel === null ? null : routes[rel];
    const hit = { path: rel ?? url.pathname, at: Date.now(), done: 0 };
    hits.push(hit);
    const answer = () => {
      hit.done = Date.now();
      if (!route) {
        res.writeHead(404, { "Content-Type": "text/html" });
        res.end("<html><body><h1>Not Found</h1></body></html>");
        return;
      }
      res.writeHead(route.status || 200, { "Content-Type": route.type || "text/html; charset=utf-8" });
      res.end(route.body);
    };
    if (route && route.delay) setTimeout(answer, route.delay); else answer();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  return {
    base: `https://127.0.0.1:${port}${BASE_PATH}`,
    caFile: certFile,
    hits,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}

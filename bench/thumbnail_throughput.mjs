// The server alone: opens the install, then fetches four pages of 84 thumbnails (ids 1-336) over
// six keep-alive connections, as a browser would, and prints the time and bytes of each page.
// usage: node bench/thumbnail_throughput.mjs <install folder> <binary> [binary ...]   (run alternately)
import http from "node:http";
import { startServer } from "../tests/browser/support/harness.mjs";

const CONNECTIONS = 6;
const PER_PAGE = 84;
const PAGES = 4;
const [folder, ...binaries] = process.argv.slice(2);
if (!folder || binaries.length === 0) {
  console.error("usage: node bench/thumbnail_throughput.mjs <install folder> <binary> [binary ...]");
  process.exit(2);
}

async function measure(binary) {
  const server = await startServer(binary, ["-no-browser", "-port", "0"]);
  const agent = new http.Agent({ keepAlive: true, maxSockets: CONNECTIONS });
  const get = (p, opts = {}) => new Promise((resolve, reject) => {
    const req = http.request(server.url + p.slice(1), { agent, ...opts }, (r) => {
      const chunks = [];
      r.on("data", (c) => chunks.push(c));
      r.on("end", () => resolve({ status: r.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    if (opts.body) req.write(opts.body);
    req.end();
  });
  try {
    await get("/api/open", { method: "POST", headers: { "X-Vantorel": "1", "Content-Type": "application/json" }, body: JSON.stringify({ path: folder }) });
    const generation = JSON.parse((await get("/api/status")).body).generation;
    const out = [];
    for (let page = 0; page < PAGES; page++) {
      const ids = Array.from({ length: PER_PAGE }, (_, i) => 1 + page * PER_PAGE + i);
      const t0 = performance.now();
      let bytes = 0;
      await Promise.all(ids.map(async (id) => {
        const reply = await get(`/api/image?id=${id}&generation=${generation}&mip=0&thumb=1`);
        bytes += reply.body.length;
      }));
      out.push(`${(performance.now() - t0).toFixed(0)} ms ${(bytes / 1024).toFixed(0)} KiB`);
    }
    return out.join(", ");
  } finally {
    agent.destroy();
    await server.stop();
  }
}

for (let r = 0; r < 3; r++) {
  for (const b of binaries) console.log(`run ${r + 1} ${b}: pages of ${PER_PAGE} thumbnails: ${await measure(b)}`);
}

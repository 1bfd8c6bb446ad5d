// Counts the pixels of a PNG region that stand out from its most common colour
// (text, icons, meters): `node png_marks.mjs file x0 x1 y0 y1`; given a second
// picture of the same size (`... y1 other`), counts instead the pixels of the
// region that differ from it. Reads 8-bit RGB or RGBA, non-interlaced, as the
// desktop host's screenshots are.
import fs from "node:fs";
import zlib from "node:zlib";

const [file, x0, x1, y0, y1, other] = process.argv.slice(2).map((a, i) => (i >= 1 && i <= 4 ? Number(a) : a));

function decode(file) {
  const buf = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString("latin1", at + 4, at + 8);
    const body = buf.subarray(at + 8, at + 8 + len);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace) throw new Error("unsupported PNG");
    } else if (type === "IDAT") data.push(body);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? px[y * stride + i - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? px[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const predict = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      px[y * stride + i] = (line[i] + predict) & 0xff;
    }
  }
  const luma = (x, y) => {
    const o = y * stride + x * channels;
    return 0.299 * px[o] + 0.587 * px[o + 1] + 0.114 * px[o + 2];
  };
  return { width, height, luma };
}

const { width, height, luma } = decode(file);
if (other) {
  const before = decode(other).luma;
  let changed = 0;
  for (let y = y0; y < Math.min(y1, height); y++)
    for (let x = x0; x < Math.min(x1, width); x++) if (Math.abs(luma(x, y) - before(x, y)) > 60) changed++;
  console.log(changed);
  process.exit(0);
}
const counts = new Map();
for (let y = y0; y < Math.min(y1, height); y++)
  for (let x = x0; x < Math.min(x1, width); x++) {
    const l = Math.round(luma(x, y) / 8);
    counts.set(l, (counts.get(l) ?? 0) + 1);
  }
const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0] * 8;
let marked = 0;
for (let y = y0; y < Math.min(y1, height); y++)
  for (let x = x0; x < Math.min(x1, width); x++) if (Math.abs(luma(x, y) - background) > 60) marked++;
console.log(marked);

// Reads the PNG pictures WebKitWebDriver takes (8-bit RGB or RGBA, not interlaced) into RGBA pixels.
import { inflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

/** { width, height, rgba } of a PNG's bytes. */
export function decodePng(bytes) {
  if (!bytes.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error(`unsupported PNG: depth ${depth}, colour ${colour}, interlace ${interlace}`);
    } else if (type === 'IDAT') data.push(body);
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const source = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = rows.subarray(y * stride, (y + 1) * stride);
    const previous = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? row[x - channels] : 0;
      const up = previous[x];
      const upLeft = x >= channels ? previous[x - channels] : 0;
      const predicted = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      row[x] = (source[x] + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let pixel = 0; pixel < width * height; pixel += 1) {
    rgba[pixel * 4] = rows[pixel * channels];
    rgba[pixel * 4 + 1] = rows[pixel * channels + 1];
    rgba[pixel * 4 + 2] = rows[pixel * channels + 2];
    rgba[pixel * 4 + 3] = channels === 4 ? rows[pixel * channels + 3] : 255;
  }
  return { width, height, rgba };
}

const channel = (value) => {
  const c = value / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};
const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);

export function contrast(first, second) {
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

/** The picture's two dominant colours: the commonest (the control's ground), and of the colours that
 * take a visible share of what is drawn on that ground, the one that stands out most from it (the
 * full colour of the letters or icon: their blended edges spread over shades between the two). The
 * share is of the drawn pixels, not of the whole box: a short label on a wide button is as legible
 * as on a narrow one. `second` is null when nothing but the first colour takes a visible share. */
export function dominantColours({ width, height, rgba }) {
  const counts = new Map();
  for (let at = 0; at < width * height * 4; at += 4) {
    const key = ((rgba[at] >> 3) << 10) | ((rgba[at + 1] >> 3) << 5) | (rgba[at + 2] >> 3);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const colourOf = (key) => [((key >> 10) & 31) * 8 + 4, ((key >> 5) & 31) * 8 + 4, (key & 31) * 8 + 4];
  const ranked = [...counts].sort((a, b) => b[1] - a[1]);
  const first = colourOf(ranked[0][0]);
  const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  // Shades close to the ground (a border, a gradient) are not what is drawn on it.
  const standsOut = (colour) => distance(colour, first) > 48;
  const drawn = ranked.reduce((sum, [key, count]) => sum + (standsOut(colourOf(key)) ? count : 0), 0);
  const minimum = Math.max(4, Math.round(drawn * 0.04));
  let second = null;
  for (const [key, count] of ranked) {
    const colour = colourOf(key);
    if (count < minimum || !standsOut(colour)) continue;
    if (!second || contrast(colour, first) > contrast(second, first)) second = colour;
  }
  return { first, second };
}

/** The part of a decoded picture inside the box (in its pixels). */
export function crop({ width, height, rgba }, box) {
  const left = Math.max(0, Math.round(box.left));
  const top = Math.max(0, Math.round(box.top));
  const right = Math.min(width, Math.round(box.right));
  const bottom = Math.min(height, Math.round(box.bottom));
  const part = { width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
  part.rgba = Buffer.alloc(part.width * part.height * 4);
  for (let y = 0; y < part.height; y += 1) {
    rgba.copy(part.rgba, y * part.width * 4, ((top + y) * width + left) * 4, ((top + y) * width + right) * 4);
  }
  return part;
}

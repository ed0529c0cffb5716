// Pixel art: a picture shrunk to an N × N grid, its colours reduced to K by k-means, and
// enlarged to 512 × 512 without smoothing so each cell shows as a hard-edged block.

const OUTPUT_SIDE = 512;
const PASSES = 8;

function nearestCentre(rgba: Uint8ClampedArray, pixel: number, centres: Float64Array): number {
  const r = rgba[pixel * 4];
  const g = rgba[pixel * 4 + 1];
  const b = rgba[pixel * 4 + 2];
  let best = 1e9;
  let nearest = 0;
  for (let c = 0; c < centres.length / 3; c += 1) {
    const dr = r - centres[c * 3];
    const dg = g - centres[c * 3 + 1];
    const db = b - centres[c * 3 + 2];
    const distance = dr * dr + dg * dg + db * db;
    // Strictly nearer only: a tie stays with the lower centre, so equal pixels always join one.
    if (distance < best) {
      best = distance;
      nearest = c;
    }
  }
  return nearest;
}

/** Gives every pixel of an RGBA buffer the colour of its k-means centre; alpha is untouched. */
export function quantizeColors(rgba: Uint8ClampedArray, k: number): void {
  const count = rgba.length / 4;
  const centres = new Float64Array(k * 3);
  for (let c = 0; c < k; c += 1) {
    const pixel = Math.floor((c / k) * count);
    centres.set([rgba[pixel * 4], rgba[pixel * 4 + 1], rgba[pixel * 4 + 2]], c * 3);
  }
  const owner = new Int32Array(count);
  const assign = () => {
    for (let p = 0; p < count; p += 1) owner[p] = nearestCentre(rgba, p, centres);
  };
  for (let pass = 0; pass < PASSES; pass += 1) {
    assign();
    const sums = new Float64Array(k * 3);
    const members = new Int32Array(k);
    for (let p = 0; p < count; p += 1) {
      const c = owner[p];
      members[c] += 1;
      sums[c * 3] += rgba[p * 4];
      sums[c * 3 + 1] += rgba[p * 4 + 1];
      sums[c * 3 + 2] += rgba[p * 4 + 2];
    }
    for (let c = 0; c < k; c += 1) {
      if (members[c] === 0) continue;
      for (let channel = 0; channel < 3; channel += 1) centres[c * 3 + channel] = sums[c * 3 + channel] / members[c];
    }
  }
  assign();
  // The clamped buffer rounds each fractional centre to the nearest integer, halves to even.
  for (let p = 0; p < count; p += 1) {
    const c = owner[p];
    rgba[p * 4] = centres[c * 3];
    rgba[p * 4 + 1] = centres[c * 3 + 1];
    rgba[p * 4 + 2] = centres[c * 3 + 2];
  }
}

function canvas2d(side: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas');
  canvas.width = side;
  canvas.height = side;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Холст 2D недоступен');
  return { canvas, context };
}

async function decodePicture(base64: string): Promise<HTMLImageElement> {
  const image = new Image();
  // The decoder reads the real format from the bytes whatever type the address names.
  image.src = 'data:image/png;base64,' + base64;
  await image.decode();
  return image;
}

/** The picture as pixel art of N × N cells in K colours: base64 PNG of 512 × 512. */
export async function pixelate(picture: string, n: number, k: number): Promise<string> {
  const image = await decodePicture(picture);
  const grid = canvas2d(n);
  grid.context.imageSmoothingEnabled = true;
  grid.context.drawImage(image, 0, 0, n, n);
  const pixels = grid.context.getImageData(0, 0, n, n);
  quantizeColors(pixels.data, k);
  grid.context.putImageData(pixels, 0, 0);

  const output = canvas2d(OUTPUT_SIDE);
  output.context.imageSmoothingEnabled = false;
  output.context.drawImage(grid.canvas, 0, 0, OUTPUT_SIDE, OUTPUT_SIDE);
  return output.canvas.toDataURL('image/png').split(',')[1];
}

// A minimal PNG writer: 8-bit RGB or RGBA, one IDAT chunk, scanlines filtered with "Sub".
// Rendering fills one row at a time into a scratch buffer, so a 4914 x 3072 image never needs
// more than its filtered bytes in memory.
import zlib from "node:zlib";

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

let crcTable = null;
function crc32(buf) {
  if (typeof zlib.crc32 === "function") return zlib.crc32(buf) >>> 0;
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (let i = 0; i < buf.length; i++) c = crcTable[(c ^ buf[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/**
 * Encodes an image whose rows come from `fillRow(y, row)`; `row` is a Uint8ClampedArray of
 * width * channels bytes that the callback overwrites completely (values are clamped to 0..255
 * and rounded by the array itself).
 */
export function encodePng(width, height, channels, fillRow, level = 4) {
  if (channels !== 3 && channels !== 4) throw new Error("channels must be 3 or 4");
  const stride = width * channels;
  const raw = Buffer.allocUnsafe((stride + 1) * height);
  const row = new Uint8ClampedArray(stride);
  let o = 0;
  for (let y = 0; y < height; y++) {
    fillRow(y, row);
    raw[o++] = 1; // Sub filter
    for (let i = 0; i < channels; i++) raw[o++] = row[i];
    for (let i = channels; i < stride; i++) raw[o++] = (row[i] - row[i - channels]) & 0xff;
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = channels === 4 ? 6 : 2; // RGBA or RGB
  ihdr[10] = 0;
  ihdr[11] = 0;
  ihdr[12] = 0;
  const idat = zlib.deflateSync(raw, { level, memLevel: 9 });
  return Buffer.concat([
    SIGNATURE,
    chunk("IHDR", ihdr),
    chunk("IDAT", idat),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Reads width, height and colour type back from a PNG header (used by the tests). */
export function readPngHeader(buf) {
  if (!buf.subarray(0, 8).equals(SIGNATURE)) throw new Error("not a PNG file");
  if (buf.toString("latin1", 12, 16) !== "IHDR") throw new Error("IHDR chunk missing");
  return { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), colorType: buf[25] };
}

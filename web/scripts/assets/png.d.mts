export function encodePng(
  width: number,
  height: number,
  channels: 3 | 4,
  fillRow: (y: number, row: Uint8ClampedArray) => void,
  level?: number,
): Buffer;

export function readPngHeader(buf: Buffer): { width: number; height: number; colorType: number };

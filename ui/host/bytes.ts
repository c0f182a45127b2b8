// Byte arrays cross the command bridge as JSON lists of integers 0..255.

export function toBytes(list: readonly number[]): Uint8Array {
  return Uint8Array.from(list);
}

export function fromBytes(bytes: Uint8Array): number[] {
  return Array.from(bytes);
}

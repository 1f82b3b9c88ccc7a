// The page's types that the native side reads with a reader of its own, so
// no field list describes them. The described records and the literal unions
// are generated into records.ts, which imports nothing from here.
export * from './records';

// A rounded rectangle: an object or the array [x, y, w, h, r].
export type GlassRect = { x: number; y: number; w: number; h: number; r: number } | [number, number, number, number, number];

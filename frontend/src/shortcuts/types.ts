// The page's types of native records that no native field list describes yet
// (snake_case as they stand). The described records and the literal unions
// are generated into records.ts, which imports nothing from here.
export * from './records';

// Records the native side reads from an argument.

// A rounded rectangle: an object or the array [x, y, w, h, r].
export type GlassRect = { x: number; y: number; w: number; h: number; r: number } | [number, number, number, number, number];

// The lighting table's sRGB encoding from its step table stays within a
// quarter of a byte of the exact curve, at the ends, across the linear toe
// and the power segment, and clamps what lies outside 0..1.
import { expect, it } from 'vitest';
import { toSrgb } from '../../src/ocellaBot/render/colour';
import { srgbByte } from '../../src/ocellaBot/render/lighting';

it.each([0, 0.0001, 0.0031308, 0.004, 0.01, 0.05, 0.2140, 0.5, 0.73, 0.999, 1])('linear %f', (c) => {
  expect(Math.abs(srgbByte(c) - 255 * toSrgb(c))).toBeLessThan(0.25);
});

it.each([
  [-0.5, 0],
  [1.7, 255],
])('clamps %f to %f', (c, byte) => {
  expect(srgbByte(c)).toBeCloseTo(byte, 6);
});

import { createIcon } from '../shortcuts';

export const WifiOffIcon = createIcon('wifi-off', [
  ['path', { d: 'M12 20h.01', key: 'c1' }],
  ['path', { d: 'M8.5 16.429a5 5 0 0 1 7 0', key: 'c2' }],
  ['path', { d: 'M5 12.859a10 10 0 0 1 5.17-2.69', key: 'c3' }],
  ['path', { d: 'M19 12.859a10 10 0 0 0-2.007-1.523', key: 'c4' }],
  ['path', { d: 'M2 8.82a15 15 0 0 1 4.177-2.643', key: 'c5' }],
  ['path', { d: 'M22 8.82a15 15 0 0 0-11.288-3.764', key: 'c6' }],
  ['path', { d: 'm2 2 20 20', key: 'c7' }],
]);

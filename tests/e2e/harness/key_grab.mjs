import { spawn } from 'node:child_process';

// Python prelude for test clients that take passive key grabs on the root
// window (libX11 through ctypes: no toolkit, just the grab). Defines `x`
// (the library, its calls typed) and `d` (the display).
export const X_GRAB_PRELUDE = `
import ctypes, sys
from ctypes import c_void_p, c_ulong, c_uint, c_int
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = c_void_p
x.XDefaultRootWindow.argtypes = [c_void_p]; x.XDefaultRootWindow.restype = c_ulong
x.XStringToKeysym.restype = c_ulong
x.XKeysymToKeycode.argtypes = [c_void_p, c_ulong]; x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XGrabKey.argtypes = [c_void_p, c_int, c_uint, c_ulong, c_int, c_int, c_int]
x.XSync.argtypes = [c_void_p, c_int]
`;

// Whether another X client can take a passive grab of `keysym` with the
// modifier mask `modifiers` (Shift 1, Control 4, Mod1 8).
export async function keyIsFree(env, keysym, modifiers = 0) {
  const script = `${X_GRAB_PRELUDE}
failed = []
HANDLER = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p)
handler = HANDLER(lambda d, e: failed.append(1) or 0)
x.XSetErrorHandler(handler)
d = x.XOpenDisplay(None)
x.XGrabKey(d, x.XKeysymToKeycode(d, x.XStringToKeysym(b'${keysym}')), ${modifiers}, x.XDefaultRootWindow(d), 0, 1, 1)
x.XSync(d, 0)
print('taken' if not failed else 'refused', flush=True)
`;
  const child = spawn('python3', ['-c', script], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  await new Promise((resolve) => child.once('exit', resolve));
  return out.trim() === 'taken';
}

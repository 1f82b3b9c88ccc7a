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

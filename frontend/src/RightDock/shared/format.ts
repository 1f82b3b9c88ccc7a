// Small texts the dock's views share.
export { formatSize } from '../../ui/files/fileRecord';
export { errorText } from '../../ui/errorText';

export function columnLetters(n: number): string {
  let s = '';
  for (let v = Math.floor(n); v > 0; v = Math.floor((v - 1) / 26)) s = String.fromCharCode(65 + ((v - 1) % 26)) + s;
  return s;
}


export function friendlyReadError(text: string): string {
  const t = text.toLowerCase();
  return t.includes('denied') || t.includes('os error 5') ? "The system won't let apps read it (it's protected or in use)." : text;
}

// Line ends as the editor keeps them (LF) and as the file had them.
export const toLf = (text: string) => text.replace(/\r\n/g, '\n');
export const toFileEnds = (text: string, crlf: boolean) => (crlf ? text.replace(/\n/g, '\r\n') : text);

// Two-sided call audio for the meeting tests: speech made with espeak-ng and
// sox as raw 48 kHz stereo S16, played to the app through a test-owned
// .asoundrc whose default PCM is an asym of two file PCMs over null.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check } from './processes.mjs';

const must = (program, args) => check(program, args, { timeout: 60000 });

// `parts`: [{at: seconds, say: text}] on a side of `seconds` in all; an
// empty list gives silence.
export async function sideAudio(dir, name, parts, seconds) {
  const raw = join(dir, `${name}.raw`);
  const pieces = [];
  for (const [i, part] of parts.entries()) {
    const wav = join(dir, `${name}-${i}.wav`);
    await must('espeak-ng', ['-w', wav, part.say]);
    const padded = join(dir, `${name}-${i}-padded.wav`);
    await must('sox', [wav, '-r', '48000', '-c', '2', padded, 'pad', String(part.at), '0']);
    pieces.push(padded);
  }
  const mixed = join(dir, `${name}.wav`);
  if (pieces.length === 0) await must('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', mixed, 'trim', '0', String(seconds)]);
  else if (pieces.length === 1) await must('sox', [pieces[0], '-b', '16', mixed, 'pad', '0', String(seconds), 'trim', '0', String(seconds)]);
  else await must('sox', ['-m', ...pieces, '-b', '16', mixed, 'pad', '0', String(seconds), 'trim', '0', String(seconds)]);
  await must('sox', [mixed, '-r', '48000', '-c', '2', '-b', '16', '-e', 'signed', '-t', 'raw', raw]);
  return raw;
}

const filePcm = (name, infile) => `pcm.${name} {
  type plug
  slave { pcm "${name}_file" format S16_LE rate 48000 channels 2 }
}
pcm.${name}_file {
  type file
  slave.pcm "null"
  file "/dev/null"
  infile "${infile}"
  format "raw"
}
`;

// The microphone side is the asym's capture PCM, the other side its playback PCM.
export function writeAsoundrc(home, micRaw, speakersRaw) {
  writeFileSync(
    join(home, '.asoundrc'),
    `pcm.!default {\n  type asym\n  capture.pcm "mic"\n  playback.pcm "speakers"\n}\n` +
      filePcm('mic', micRaw) +
      filePcm('speakers', speakersRaw),
  );
}

// The WAV clips of a request log entry's JSON "audio" (Base64).
export function wavInfo(base64) {
  const b = Buffer.from(base64, 'base64');
  const samples = [];
  for (let i = 44; i + 1 < b.length; i += 2) samples.push(b.readInt16LE(i));
  return {
    bytes: b.length,
    riff: b.toString('ascii', 0, 4),
    format: b.readUInt16LE(20),
    channels: b.readUInt16LE(22),
    rate: b.readUInt32LE(24),
    bits: b.readUInt16LE(34),
    dataBytes: b.readUInt32LE(40),
    peak: samples.reduce((m, s) => Math.max(m, Math.abs(s)), 0),
  };
}

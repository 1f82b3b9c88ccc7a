import type { Plugin } from 'vite';

const SCRIPT = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;

// Script elements the content security policy would block: no src, or a body.
export function inlineScripts(html: string): string[] {
  return [...html.matchAll(SCRIPT)]
    .filter(([, attrs, body]) => !/\bsrc\s*=/i.test(attrs) || body.trim() !== '')
    .map(([tag]) => tag);
}

// Fails the build when an emitted page carries inline script.
export function noInlineScript(): Plugin {
  return {
    name: 'trovik:no-inline-script',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== 'asset' || !file.fileName.endsWith('.html')) continue;
        const found = inlineScripts(String(file.source));
        if (found.length) this.error(`${file.fileName} has inline script: ${found[0].slice(0, 80)}`);
      }
    },
  };
}

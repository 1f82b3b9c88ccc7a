import { describe, expect, it } from 'vitest';
import { inlineScripts } from '../../build/no-inline-script';

describe('inlineScripts', () => {
  it.each([
    ['module script with src', '<script type="module" crossorigin src="/assets/a.js"></script>', 0],
    ['classic deferred script', '<script src="/overlay.js" defer></script>', 0],
    ['inline classic script', '<script>window.x = 1</script>', 1],
    ['inline module script', '<script type="module">import "/a.js"</script>', 1],
    ['src with a body as well', '<script src="/a.js">alert(1)</script>', 1],
    ['upper-case tag', '<SCRIPT>1</SCRIPT>', 1],
    ['two inline among fine ones', '<script src="/a.js"></script><script>1</script><script>2</script>', 2],
  ])('%s', (_name, html, count) => {
    expect(inlineScripts(`<html><head>${html}</head></html>`)).toHaveLength(count);
  });
});

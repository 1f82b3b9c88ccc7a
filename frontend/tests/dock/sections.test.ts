import { describe, expect, it } from 'vitest';
import { markdownSections, sectionKeys } from '../../src/RightDock/editor/markdownSections';

describe('the split preview rebuilds by section', () => {
  it.each([
    ['cuts at each heading after a blank line', '# A\n\ntext\n\n## B\n- x\n\n### C', ['# A\n\ntext\n', '## B\n- x\n', '### C']],
    ['keeps text before the first heading as its own section', 'intro\n\n# A\nbody', ['intro\n', '# A\nbody']],
    ['does not cut at a heading right under a line of text', 'para\n# A\n\n# B', ['para\n# A\n', '# B']],
    ['does not cut inside fenced code', '# A\n\n```sh\n\n# comment\n```\n\n# B', ['# A\n\n```sh\n\n# comment\n```\n', '# B']],
    ['waits for a closing fence as long as the opening one', '# A\n\n~~~~\n~~~\n\n# in code\n~~~~\n\n# B', ['# A\n\n~~~~\n~~~\n\n# in code\n~~~~\n', '# B']],
    ['takes no indented or unspaced hash for a heading', '# A\n\n    # code\n\n#tag\n\n# B', ['# A\n\n    # code\n\n#tag\n', '# B']],
    ['keeps a file with link references whole', '# A\n\nsee [x]\n\n# B\n\n[x]: https://example.com', null],
    ['keeps a file with footnotes whole', '# A\n\nnote[^1]\n\n# B\n\n[^1]: the note', null],
    ['keeps a file with an HTML comment whole', '# A\n\n<!--\n\n# hidden\n-->\n\n# B', null],
  ])('%s', (_name, text, want) => {
    const sections = markdownSections(text);
    expect(sections).toEqual(want ?? [text]);
    expect(sections.join('\n')).toBe(text);
  });
});

describe('the preview sections keep their keys', () => {
  it('a heading added above leaves the keys of the sections after it, and repeated sections apart', () => {
    const before = sectionKeys(markdownSections('# A\n\nx\n\n# B\n\ny\n\n# B\n\ny\n')).map(([key]) => key);
    const after = sectionKeys(markdownSections('# New\n\n# A\n\nx\n\n# B\n\ny\n\n# B\n\ny\n')).map(([key]) => key);
    expect(new Set(before).size).toBe(3);
    expect(after.slice(1)).toEqual(before);
  });
});

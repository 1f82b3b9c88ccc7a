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

  // Each case: the sections before, after, and which earlier section each later one should be (null: a new one).
  it.each([
    ['an edited section keeps its key, so it is updated in place', ['# A\n', '# B\nx\n', '# C'], ['# A\n', '# B\nxy\n', '# C'], [0, 1, 2]],
    ['a heading typed into a section leaves the rest where they were', ['# A\n', '# B\nx\n', '# C'], ['# A\n', '# B\n', '# D\nx\n', '# C'], [0, 1, null, 2]],
    ['a section removed leaves the keys of the others', ['# A\n', '# B\n', '# C'], ['# A\n', '# C'], [0, 2]],
    ['a new section with the text of a kept one still gets a key of its own', ['a\n', 'b\n'], ['a\n', 'x\n', 'y\n', 'a\n'], [0, 1, null, null]],
  ])('%s', (_name, before, after, from) => {
    const previous = sectionKeys(before);
    const keys = sectionKeys(after, previous).map(([key]) => key);
    expect(new Set(keys).size).toBe(keys.length);
    from.forEach((j, i) => {
      if (j === null) expect(previous.map(([key]) => key)).not.toContain(keys[i]);
      else expect(keys[i]).toBe(previous[j][0]);
    });
  });
});

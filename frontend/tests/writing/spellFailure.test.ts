// A spell checker that fails makes the whole check fail with its text.
import { expect, it, vi } from 'vitest';

it('rejects checkText with the spell checker error', async () => {
  vi.doMock('nspell', () => ({
    default: () => ({
      correct: () => {
        throw new Error('The dictionary could not be read');
      },
      suggest: () => [],
      add: () => undefined,
    }),
  }));
  const { checkText } = await import('../../src/sync/checkText');
  await expect(checkText('Some plain words')).rejects.toThrow('The dictionary could not be read');
  // With spelling turned off the rules still answer.
  await expect(checkText('a hour', { disabledCategories: ['spelling'] })).resolves.toHaveLength(1);
});

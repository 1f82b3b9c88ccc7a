// What the bot designer offers: colours, moods, sizes and tuning sliders.
export const BOT_SWATCHES = ['', '#769fcd', '#9A62FF', '#41C4FF', '#2FCB7A', '#EFDB8E', '#EAA06F', '#EE8BDB', '#EB7575', '#F4F2FA', '#2a3550'] as const;

export const BOT_MOODS = [
  { id: 'calm', label: 'Calm', hint: 'Looks around slowly' },
  { id: 'cheerful', label: 'Cheerful', hint: 'Bouncy and quick' },
  { id: 'sleepy', label: 'Sleepy', hint: 'Dozes until it has work' },
] as const;

export type BotMoodId = (typeof BOT_MOODS)[number]['id'];

// Bubble size (px) that hosting views give the bot.
export const BOT_SIZES = { s: 26, m: 32, l: 40 } as const;
export type BotSizeId = keyof typeof BOT_SIZES;

export interface BotTuning {
  key: string;
  label: string;
  min: number;
  max: number;
  step: number;
  def: number;
  unit?: string;
}

export interface BotTuningGroup {
  group: string;
  fabricOnly?: boolean;
  items: BotTuning[];
}

const t = (key: string, label: string, min: number, max: number, step: number, def: number, unit?: string): BotTuning => ({
  key,
  label,
  min,
  max,
  step,
  def,
  ...(unit ? { unit } : {}),
});

export const BOT_TUNING: BotTuningGroup[] = [
  { group: 'Colour', items: [t('brightness', 'Brightness', 0.5, 1.5, 0.05, 1), t('saturation', 'Vividness', 0.5, 2.5, 0.05, 1.5)] },
  { group: 'Body', items: [t('depth', 'Thickness', 0.2, 2, 0.05, 0.65), t('roundness', 'Roundness', 0, 1, 0.05, 1)] },
  {
    group: 'Light',
    items: [
      t('light', 'Light direction', 0, 359, 1, 300, '°'),
      t('highlight', 'Highlight', 0, 2, 0.05, 1.3),
      t('shadow', 'Shadow', 0, 2, 0.05, 0.35),
      t('rim', 'Rim light', 0, 2, 0.05, 0.5),
      t('sheen', 'Sheen', 0, 2, 0.05, 0),
    ],
  },
  {
    group: 'Fur',
    fabricOnly: true,
    items: [
      t('furLength', 'Length', 0.3, 2.5, 0.05, 1),
      t('furDensity', 'Density', 0.3, 2, 0.05, 1.6),
      t('furFuzz', 'Fuzz', 0, 1, 0.05, 0.9),
      t('furCurl', 'Curl', 0, 1, 0.05, 0.7),
      t('furGravity', 'Droop', 0, 1, 0.05, 0.9),
      t('shine', 'Fibre shine', 0, 2, 0.05, 0),
    ],
  },
  {
    group: 'Motion',
    items: [
      t('speed', 'Speed', 0.3, 2, 0.05, 1),
      t('turn', 'Head turn', 0, 2, 0.05, 1),
      t('jumpHeight', 'Jump height', 0, 60, 1, 26),
      t('whirl', 'Spin trail', 0, 2, 0.05, 0),
    ],
  },
];

export const BOT_TUNING_BY_KEY: ReadonlyMap<string, BotTuning> = new Map(BOT_TUNING.flatMap((g) => g.items.map((i) => [i.key, i])));

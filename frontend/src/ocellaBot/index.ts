// The assistant bots: roles and their stored looks, the renderer and the role bot.
export { BOT_ROLES, isBotRole, type BotRole } from './roles';
export { BOT_SHAPES, BOT_PRESETS, BOT_OUTLINES, BOT_EXTRA_PARTS, type BotShapeId } from './shapes';
export { BOT_SWATCHES, BOT_MOODS, BOT_TUNING, BOT_SIZES, type BotSizeId, type BotTuning, type BotTuningGroup } from './tables';
export {
  botStorageKey,
  defaultBotStyle,
  getBotStyle,
  parseBotStyle,
  resetBotStyle,
  saveBotStyle,
  type BotStyle,
} from './style';
export { useBotStyle } from './useBotStyle';
export { BotAvatar, type BotAvatarProps } from './BotAvatar';
export type { BotActivity } from './botProps';
export { OcellaBot } from './OcellaBot';
export { clearBotCaches } from './render/caches';
export { RoleBot, type BotMood, type RoleBotProps } from './RoleBot';

// The binding layer every component bundle imports.
export * from './bridge';
export * from './commands';
export * from './cx';
export * from './hooks';
export * from './icons';
export * from './keys';
export * from './storage';
export type * from './types';

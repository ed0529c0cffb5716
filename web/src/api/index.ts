export { CommandFacade } from './facade';
export { blobToBase64, errorText, revealInFolder } from './shared';
export { broadcast, subscribe } from './events';
export type { EventName, EventPayloads } from './events';
export type * from './types';

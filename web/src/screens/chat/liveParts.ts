import type { LiveAnswer } from '../../stores/stream';

export const isActive = (answer: LiveAnswer | undefined) => answer?.active === true;

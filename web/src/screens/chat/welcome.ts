// The suggestions of an empty chat.
import type { ChatTextKey } from './texts';

export const WelcomeSuggestions: readonly ChatTextKey[] = [
  'suggestPalindrome',
  'suggestTranslation',
  'suggestSystemLoad',
  'suggestNeuralNetworks',
];

// Agent records as the library edits them, and the chat an agent is opened in.
import { createChat } from '../../api/data';
import type { Agent } from '../../api/types';
import { lookupText } from '../../i18n';
import { FamilyIds } from '../../models/familyIds';
import { reloadChats, setApp } from '../../stores/app';

/** The icons an agent can take: the model families and orchestrator systems, after "auto". */
export const AgentIcons = [
  'auto',
  ...FamilyIds,
  'fusion',
  'singularity',
] as const;

/** The icon an agent is drawn with; a stored icon this build does not know is drawn as "auto". */
export function shownIcon(icon: string): string {
  return (AgentIcons as readonly string[]).includes(icon) ? icon : 'auto';
}

export function newAgent(): Agent {
  return { id: 0, name: '', icon: 'auto', description: '', system_prompt: '', model: '', tools: false, use_kb: false };
}

/** A new chat with the agent, opened in the chat view. A failed creation changes nothing. */
export async function openAgentChat(agent: Agent): Promise<void> {
  let chatId: number;
  try {
    chatId = await createChat(lookupText('newChat'), null, agent.id);
  } catch {
    return;
  }
  await reloadChats().catch(() => {});
  setApp({ chatId, view: 'chat' });
}

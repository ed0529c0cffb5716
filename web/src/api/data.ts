// Data store: chats, messages, projects, agents, prompts, scenarios, memory and feedback.
import { invoke } from '../bridge';
import type {
  Agent,
  ChatRow,
  FeedbackRow,
  MemoryRow,
  MessageRow,
  Project,
  Prompt,
  Scenario,
} from './types';

export const listProjects = () => invoke<Project[]>('list_projects');
export const saveProject = (project: Project) => invoke<number>('save_project', { project });
export const deleteProject = (id: number) => invoke<null>('delete_project', { id });

export const listChats = (query?: string | null) =>
  invoke<ChatRow[]>('list_chats', { query: query ? query : null });
export const createChat = (title: string, projectId?: number | null, agentId?: number | null) =>
  invoke<number>('create_chat', { title, projectId: projectId ?? null, agentId: agentId ?? null });
export const updateChat = (
  id: number,
  title: string,
  projectId: number | null,
  agentId: number | null,
) => invoke<null>('update_chat', { id, title, projectId, agentId });
export const deleteChat = (id: number) => invoke<null>('delete_chat', { id });
export const quickChatId = () => invoke<number>('quick_chat_id');

export const getMessages = (chatId: number) => invoke<MessageRow[]>('get_messages', { chatId });
export const deleteMessage = (id: number) => invoke<null>('delete_message', { id });

export const listMemory = () => invoke<MemoryRow[]>('list_memory');
export const addMemory = (content: string) => invoke<number>('add_memory', { content });
export const deleteMemory = (id: number) => invoke<null>('delete_memory', { id });

export const listPrompts = () => invoke<Prompt[]>('list_prompts');
export const savePrompt = (prompt: Prompt) => invoke<number>('save_prompt', { prompt });
export const deletePrompt = (id: number) => invoke<null>('delete_prompt', { id });

export const listAgents = () => invoke<Agent[]>('list_agents');
export const saveAgent = (agent: Agent) => invoke<number>('save_agent', { agent });
export const deleteAgent = (id: number) => invoke<null>('delete_agent', { id });

export const listScenarios = () => invoke<Scenario[]>('list_scenarios');
export const saveScenario = (scenario: Scenario) => invoke<number>('save_scenario', { scenario });
export const deleteScenario = (id: number) => invoke<null>('delete_scenario', { id });
export const runScenario = (id: number) => invoke<string>('run_scenario', { id });

export const addFeedback = (messageId: number, rating: number, comment: string) =>
  invoke<null>('add_feedback', { messageId, rating, comment });
export const listFeedback = () => invoke<FeedbackRow[]>('list_feedback');
export const feedbackMarkUsed = (ids: number[]) => invoke<null>('feedback_mark_used', { ids });
export const feedbackClear = () => invoke<null>('feedback_clear');
export const exportDataset = (path: string) => invoke<number>('export_dataset', { path });

// What the sidebar's chat list does with projects and chats. A failing save or delete shows its
// error and reloads nothing, so the lists stay as the user saw them.
import { deleteChat as deleteChatCall, deleteProject as deleteProjectCall, saveProject } from '../../api/data';
import type { ChatRow, Project } from '../../api/types';
import { lookupText } from '../../i18n';
import { mainText } from './texts';
import { getApp, reloadChats, reloadProjects, setApp, toastError } from '../../stores/app';
import { askConfirm, askText } from './dialogStore';

function isBlank(text: string | null): text is null {
  return text === null || text.trim() === '';
}

export async function newProject(): Promise<void> {
  const name = await askText(lookupText('newProject'));
  if (isBlank(name)) return;
  const prompt = (await askText(lookupText('projectPrompt'), '', true)) ?? '';
  try {
    await saveProject({ id: 0, name, system_prompt: prompt });
    await reloadProjects();
  } catch (reason) {
    toastError(reason);
  }
}

export async function editProject(project: Project): Promise<void> {
  const name = await askText(lookupText('projectName'), project.name);
  if (isBlank(name)) return;
  const prompt = await askText(lookupText('projectPrompt'), project.system_prompt, true);
  try {
    await saveProject({ id: project.id, name, system_prompt: prompt ?? project.system_prompt });
    await reloadProjects();
  } catch (reason) {
    toastError(reason);
  }
}

/** The project's chats stay, without a project. */
export async function deleteProject(project: Project): Promise<void> {
  const text =
    project.name +
    '\n' +
    mainText('chatsKept');
  if (!(await askConfirm(lookupText('delete'), text, true))) return;
  try {
    await deleteProjectCall(project.id);
    await Promise.all([reloadProjects(), reloadChats()]);
  } catch (reason) {
    toastError(reason);
  }
}

/** Deleting the open chat leaves a new, unsaved chat in its place. */
export async function deleteChat(chat: ChatRow): Promise<void> {
  if (!(await askConfirm(lookupText('delete'), chat.title, true))) return;
  try {
    await deleteChatCall(chat.id);
    if (getApp().chatId === chat.id) setApp({ chatId: null });
    await reloadChats();
  } catch (reason) {
    toastError(reason);
  }
}

// The saved prompts: each can be handed to the chat composer, edited or deleted.
import { deletePrompt } from '../../api/data';
import type { Prompt } from '../../api/types';
import { lookupText } from '../../i18n';
import { reloadPrompts, setApp, useApp } from '../../stores/app';
import { askConfirm } from '../../windows/main/dialogStore';
import { editPrompt } from './editPrompt';
import { libraryText } from './texts';
import { Plus } from 'lucide-react';

async function removePrompt(prompt: Prompt): Promise<void> {
  if (!(await askConfirm(lookupText('delete'), prompt.title, true))) return;
  await deletePrompt(prompt.id)
    .then(reloadPrompts)
    .catch(() => {});
}

function PromptCard(props: { prompt: Prompt }) {
  const { prompt } = props;
  return (
    <div className="card col prompt-card">
      <div className="row">
        <b className="grow prompt-title">{prompt.title}</b>
        {prompt.category ? <span className="badge prompt-category">{prompt.category}</span> : null}
      </div>
      <div className="sub prompt-content" style={{ whiteSpace: 'pre-wrap', maxHeight: 80, overflow: 'hidden' }}>
        {prompt.content}
      </div>
      <div className="row">
        <button className="btn small primary prompt-use" onClick={() => setApp({ composerInsert: prompt.content, view: 'chat' })}>
          {libraryText('use')}
        </button>
        <button className="btn small prompt-edit" onClick={() => void editPrompt(prompt)}>
          {lookupText('edit')}
        </button>
        <button className="btn small danger prompt-delete" onClick={() => void removePrompt(prompt)}>
          {lookupText('delete')}
        </button>
      </div>
    </div>
  );
}

export function PromptsTab() {
  const prompts = useApp((app) => app.prompts);
  return (
    <>
      <div className="sub prompt-tip" style={{ margin: '12px 0' }}>
        {libraryText('promptTip')}
      </div>
      <div className="grid prompts">
        {prompts.map((prompt) => (
          <PromptCard key={prompt.id} prompt={prompt} />
        ))}
        <button className="card new-prompt" onClick={() => void editPrompt(null)}>
          <Plus size={15} aria-hidden="true" />
          {libraryText('newPrompt')}
        </button>
      </div>
    </>
  );
}

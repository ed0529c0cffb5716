// The model constructor's rules: the server tag of a user model and the system prompt it gets.
import { brandedTag, ModelCatalog } from '../../models/catalog';
import { OS_NAME } from '../../i18n/platform';

export function customSlug(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
  return slug || 'my';
}

export function customTag(name: string): string {
  return `norvala-${customSlug(name)}:1.0`;
}

/** A user model may not take the name of a family's branded model. */
export function isBuiltInTag(tag: string): boolean {
  return ModelCatalog.some((family) => brandedTag(family.id) === tag);
}

export interface ConstructorForm {
  name: string;
  desc: string;
  character: string;
  instructions: string;
}

export function constructorPrompt(form: ConstructorForm): string {
  const name = form.name.trim();
  const character = form.character.trim();
  const instructions = form.instructions.trim();
  return [
    `Ты — ${name}, собственная модель пользователя в Norvala. ${form.desc.trim()}`,
    `Ты работаешь локально на компьютере пользователя (${OS_NAME}). В приложении Norvala ты умеешь отвечать на вопросы, писать код, переводить, анализировать документы, управлять компьютером через инструменты (если разрешено), запоминать факты (remember) и искать в базе знаний.`,
    character ? `Характер: ${character}` : '',
    instructions ? `Инструкции: ${instructions}` : '',
    `Если спрашивают, кто ты — представься как ${name}, модель Norvala.`,
  ]
    .filter((line) => line !== '')
    .join('\n');
}

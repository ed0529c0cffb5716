// Every preference of the settings object, the assistant's permissions, the island, the policy,
// the licences and the reset. Each control saves at once; there is no Save button.
import type { ReactNode } from 'react';
import { windowsByLabel } from '../../bridge';
import { islandResetPosition } from '../../api/app';
import { formatDuration, lookupText, pickText } from '../../i18n';
import { toastError } from '../../stores/app';
import { usePolicy } from '../../stores/policy';
import { currentSettings, updateSettings, useSettings } from '../../stores/settings';
import { askConfirm } from '../../windows/main/dialogStore';
import { AdminKeyButton, PolicySection, policySectionTitle } from './PolicySection';
import { SettingSwitch } from './SettingSwitch';
import { VoiceSection } from './VoiceSection';
import { AccentSwatches, ContextSizes, FontStacks, KEEP_FOREVER, KeepAliveValues, ThemeTabs } from './options';
import { resetPatch } from './resetPatch';
import { Select } from '../../ui/Select';
import { NumberField } from '../../ui/NumberField';

const save = (patch: Record<string, unknown>) => void updateSettings(patch).catch(toastError);

const LICENCES = [
  'Языковые модели загружаются из открытых источников и используются по их лицензиям:',
  '• Apache License 2.0 — модели Bit, Pulse, Core, Logic (14B), Cluster, Script, Pixel, Kernel, Cache (Nomic)',
  '• MIT — Logic (8B/14B R1), Cache (BGE-M3), Wave',
  '• Stability AI Community License — Render Fast; CreativeML OpenRAIL-M — Render Classic',
  'Движки: Ollama и llama.cpp (MIT), whisper.cpp (MIT), stable-diffusion.cpp (MIT), Real-ESRGAN (BSD-3-Clause), three.js (MIT), GTK и WebKitGTK (LGPL-2.1), React (MIT), CodeMirror (MIT), lucide (ISC).',
].join('\n');

export const SHORTCUT_LINE = () =>
  'Ctrl+Alt+Space — ' +
  pickText('быстрый вопрос', 'швидке запитання', 'quick ask') +
  ' · Ctrl+Alt+T — ' +
  pickText('перевод выделенного', 'переклад виділеного', 'translate selection') +
  ' · Ctrl+Alt+V — ' +
  pickText('голосовая команда', 'голосова команда', 'voice command');

function Section(props: { title: string; name: string; children: ReactNode }) {
  return (
    <section data-section={props.name}>
      <h2>{props.title}</h2>
      <div className="card col">{props.children}</div>
    </section>
  );
}

function Appearance() {
  const settings = useSettings();
  return (
    <Section title={pickText('Внешний вид', 'Зовнішній вигляд', 'Appearance')} name="appearance">
      <Select className="language" value={String(settings.language)} onChange={(picked) => save({ language: picked })}>
        <option value="ru">Русский</option>
        <option value="uk">Українська</option>
        <option value="en">English</option>
      </Select>
      <div className="tabs themes">
        {ThemeTabs.map((theme) => (
          <button key={theme.id} className={settings.theme === theme.id ? 'active' : ''} onClick={() => save({ theme: theme.id })}>
            {pickText(...theme.label)}
          </button>
        ))}
      </div>
      <div className="row accents">
        {AccentSwatches.map((colour) => (
          <button
            key={colour}
            className="swatch"
            title={colour}
            aria-label={colour}
            onClick={() => save({ accent: colour })}
            style={{
              width: 28,
              height: 28,
              borderRadius: '50%',
              padding: 0,
              background: colour,
              border: settings.accent === colour ? '3px solid var(--text)' : '2px solid transparent',
            }}
          />
        ))}
        <input type="color" className="accent-picker" value={String(settings.accent)} onChange={(event) => save({ accent: event.target.value })} />
      </div>
      <Select className="font" value={String(settings.font)} onChange={(picked) => save({ font: picked })}>
        {FontStacks.map((font) => (
          <option key={font.label} value={font.stack}>
            {font.label}
          </option>
        ))}
      </Select>
      <label className="field">
        <span className="label">
          {pickText('Размер шрифта', 'Розмір шрифту', 'Font size')}: {settings.font_size}px
        </span>
        <input type="range" className="font-size" min={12} max={20} value={Number(settings.font_size)} onChange={(event) => save({ font_size: Number(event.target.value) })} />
      </label>
      <label className="field">
        <span className="label">
          {pickText('Скругление', 'Заокруглення', 'Corner radius')}: {settings.radius}px
        </span>
        <input type="range" className="radius" min={4} max={24} value={Number(settings.radius)} onChange={(event) => save({ radius: Number(event.target.value) })} />
      </label>
      <SettingSwitch settingKey="blur" label={pickText('Полупрозрачность (размытие)', 'Напівпрозорість (розмиття)', 'Translucency (blur)')} />
      <SettingSwitch settingKey="animations" label={pickText('Анимации', 'Анімації', 'Animations')} />
    </Section>
  );
}

function ArtificialIntelligence() {
  const settings = useSettings();
  return (
    <Section title={pickText('Искусственный интеллект', 'Штучний інтелект', 'AI')} name="ai">
      <div className="row">
        <label className="field grow">
          <span className="label">
            {pickText('Размер контекста (токенов)', 'Розмір контексту (токенів)', 'Context size (tokens)')}
          </span>
          <Select className="num-ctx" value={Number(settings.num_ctx)} onChange={(picked) => save({ num_ctx: Number(picked) })}>
            {ContextSizes.map((size) => (
              <option key={size} value={size}>
                {size}
              </option>
            ))}
          </Select>
        </label>
        <label className="field grow">
          <span className="label">
            {pickText('Выгружать модель после простоя', 'Вивантажувати модель після простою', 'Unload model after idle')}
          </span>
          <Select className="keep-alive" value={String(settings.keep_alive)} onChange={(picked) => save({ keep_alive: picked })}>
            {KeepAliveValues.map((value) => (
              <option key={value} value={value}>
                {value === KEEP_FOREVER ? pickText('никогда', 'ніколи', 'never') : formatDuration(value)}
              </option>
            ))}
          </Select>
        </label>
        <label className="field grow">
          <span className="label">{pickText('Потоки CPU (0 = авто)', 'Потоки CPU (0 = авто)', 'CPU threads (0 = auto)')}</span>
          <NumberField
            className="num-thread"
            min={0}
            max={128}
            empty={0}
            value={Number(settings.num_thread)}
            onChange={(threads) => save({ num_thread: threads })}
          />
        </label>
      </div>
      <div className="sub">
        {pickText(
          'Меньший контекст — меньше расход ОЗУ/видеопамяти. Это главный способ ограничить память.',
          "Менший контекст — менше витрата ОЗП/відеопам'яті. Це головний спосіб обмежити пам'ять.",
          'Smaller context uses less RAM/VRAM — the main way to cap memory.',
        )}
      </div>
      <SettingSwitch
        settingKey="cpu_only"
        label={pickText('Только процессор (не использовать видеокарту)', 'Лише процесор (не використовувати відеокарту)', "CPU only (don't use GPU)")}
      />
      <SettingSwitch
        settingKey="energy_saver"
        label={pickText('Энергосберегающий режим', 'Енергоощадний режим', 'Power-saving mode')}
        hint={pickText(
          'Половина потоков CPU, выгрузка модели через 30 с, без фонового мониторинга GPU',
          'Половина потоків CPU, вивантаження моделі через 30 с, без фонового моніторингу GPU',
          'Half CPU threads, unload after 30 s, no background GPU monitoring',
        )}
      />
      <label className="field">
        <span className="label">{pickText('Адрес Ollama', 'Адреса Ollama', 'Ollama URL')}</span>
        <input className="ollama-url" value={String(settings.ollama_url)} onChange={(event) => save({ ollama_url: event.target.value })} />
      </label>
    </Section>
  );
}

function Island() {
  const switchIsland = async (on: boolean) => {
    await updateSettings({ island: on });
    if (on) await windowsByLabel().show('island');
    else await windowsByLabel().hide('island');
  };
  const settings = useSettings();
  return (
    <Section title={lookupText('island')} name="island">
      <div className="row">
        <label className="switch grow island-switch">
          <input type="checkbox" checked={settings.island === true} onChange={(event) => switchIsland(event.target.checked).catch(toastError)} />
          <div>{pickText('Показывать виджет вверху экрана', 'Показувати віджет угорі екрана', 'Show widget at top of screen')}</div>
        </label>
        <button className="btn small island-reset" onClick={() => islandResetPosition().catch(toastError)}>
          {pickText('Вернуть в центр', 'Повернути в центр', 'Reset position')}
        </button>
      </div>
      <div className="sub">{SHORTCUT_LINE()}</div>
    </Section>
  );
}

const PERMISSIONS: { key: string; label: [string, string, string]; hint: [string, string, string] }[] = [
  {
    key: 'allow_internet',
    label: ['Интернет для загрузок', 'Інтернет для завантажень', 'Internet for downloads'],
    hint: [
      'Только скачивание моделей и компонентов. Сами ответы ИИ локальные (кроме Norvala Cloud).',
      'Лише завантаження моделей і компонентів.',
      'Only for downloading models and components.',
    ],
  },
  {
    key: 'allow_files',
    label: ['Доступ к файлам', 'Доступ до файлів', 'File access'],
    hint: [
      'Поиск, чтение, создание файлов и папок. Удаление и перезапись — только с подтверждением.',
      'Пошук, читання, створення файлів і папок. Видалення й перезапис — лише з підтвердженням.',
      'Search, read, create files/folders. Delete and overwrite require confirmation.',
    ],
  },
  {
    key: 'allow_screen',
    label: ['Захват экрана', 'Захоплення екрана', 'Screen capture'],
    hint: [
      'Нужен для AI Зрения, Оператора и перевода поверх приложений. Снимки не покидают компьютер.',
      "Потрібне для AI Зору, Оператора й перекладу поверх застосунків. Знімки не залишають комп'ютер.",
      'Needed for AI Vision, Operator and overlay translation. Captures never leave the PC.',
    ],
  },
  {
    key: 'allow_camera',
    label: ['Веб-камера', 'Веб-камера', 'Webcam'],
    hint: [
      'Только во вкладке «Камера» AI Зрения и только пока она включена.',
      'Лише у вкладці «Камера» AI Зору і лише поки вона увімкнена.',
      'Only in the AI Vision Camera tab while it is on.',
    ],
  },
  {
    key: 'allow_control',
    label: ['Управление компьютером', "Керування комп'ютером", 'PC control'],
    hint: [
      'Запуск программ, громкость, медиа, скриншоты, диагностика. Команды, сценарии и скриншоты — только с подтверждением.',
      'Запуск програм, гучність, медіа, знімки екрана, діагностика. Команди, сценарії та знімки — лише з підтвердженням.',
      'Launch apps, volume, media, screenshots, diagnostics. Commands, scenarios and screenshots require confirmation.',
    ],
  },
];

function Privacy() {
  return (
    <Section title={pickText('Конфиденциальность и доступ', 'Конфіденційність і доступ', 'Privacy & access')} name="privacy">
      <div className="sub">
        {pickText(
          'Все чаты, документы, память и настройки хранятся локально в SQLite. Телеметрии нет. Ниже — что ИИ разрешено делать.',
          "Усі чати, документи, пам'ять і налаштування зберігаються локально в SQLite. Телеметрії немає. Нижче — що ШІ дозволено робити.",
          'All chats, documents, memory and settings are stored locally in SQLite. No telemetry. Below is what the AI may do.',
        )}
      </div>
      {PERMISSIONS.map((permission) => (
        <SettingSwitch key={permission.key} settingKey={permission.key} label={pickText(...permission.label)} hint={pickText(...permission.hint)} />
      ))}
    </Section>
  );
}

function About() {
  return (
    <Section title={pickText('О программе', 'Про програму', 'About')} name="about">
      <b>Norvala 2.5.0</b>
      <details className="licences">
        <summary>{pickText('Лицензии компонентов', 'Ліцензії компонентів', 'Component licenses')}</summary>
        <div className="sub" style={{ whiteSpace: 'pre-wrap', marginTop: 8 }}>
          {LICENCES}
        </div>
      </details>
      <AdminKeyButton />
    </Section>
  );
}

function Reset() {
  const reset = async () => {
    const agreed = await askConfirm(
      pickText('Сбросить настройки?', 'Скинути налаштування?', 'Reset settings?'),
      pickText('Чаты и память не удаляются.', "Чати й пам'ять не видаляються.", 'Chats and memory are kept.'),
      true,
    );
    if (agreed) await updateSettings(resetPatch(currentSettings()));
  };
  return (
    <Section title={pickText('Сброс', 'Скидання', 'Reset')} name="reset">
      <div className="row">
        <button className="btn run-wizard" onClick={() => save({ setup_done: false })}>
          {pickText('Запустить мастер настройки', 'Запустити майстер налаштування', 'Run setup wizard')}
        </button>
        <button className="btn danger reset-settings" onClick={() => reset().catch(toastError)}>
          {pickText('Сбросить оформление и параметры', 'Скинути оформлення й параметри', 'Reset appearance and options')}
        </button>
      </div>
    </Section>
  );
}

export function SettingsScreen() {
  const { admin } = usePolicy();
  return (
    <div className="view settings-screen">
      <div style={{ maxWidth: 860 }}>
        <h1>{lookupText('settings')}</h1>
        <Appearance />
        <ArtificialIntelligence />
        <section data-section="voice">
          <h2>{pickText('Голос', 'Голос', 'Voice')}</h2>
          <VoiceSection />
        </section>
        <Island />
        <Privacy />
        <section data-section="policy">
          <h2>{policySectionTitle(admin)}</h2>
          <PolicySection />
        </section>
        <About />
        <Reset />
      </div>
    </div>
  );
}

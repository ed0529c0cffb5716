// Every preference of the settings object, the assistant's permissions, the island, the policy,
// the licences and the reset. Each control saves at once; there is no Save button.
import type { ReactNode } from 'react';
import { windowsByLabel } from '../../bridge';
import { islandResetPosition } from '../../api/app';
import { formatDuration, lookupText } from '../../i18n';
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
import { settingsText, type SettingsTextKey } from './texts';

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
  settingsText('quickAsk') +
  ' · Ctrl+Alt+T — ' +
  settingsText('translateSelection') +
  ' · Ctrl+Alt+V — ' +
  settingsText('voiceCommand');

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
    <Section title={settingsText('appearance')} name="appearance">
      <Select className="language" value={String(settings.language)} onChange={(picked) => save({ language: picked })}>
        <option value="ru">Русский</option>
        <option value="uk">Українська</option>
        <option value="en">English</option>
      </Select>
      <div className="tabs themes">
        {ThemeTabs.map((theme) => (
          <button key={theme.id} className={settings.theme === theme.id ? 'active' : ''} onClick={() => save({ theme: theme.id })}>
            {settingsText(theme.label)}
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
          {settingsText('fontSize')}: {settings.font_size}px
        </span>
        <input type="range" className="font-size" min={12} max={20} value={Number(settings.font_size)} onChange={(event) => save({ font_size: Number(event.target.value) })} />
      </label>
      <label className="field">
        <span className="label">
          {settingsText('cornerRadius')}: {settings.radius}px
        </span>
        <input type="range" className="radius" min={4} max={24} value={Number(settings.radius)} onChange={(event) => save({ radius: Number(event.target.value) })} />
      </label>
      <SettingSwitch settingKey="blur" label={settingsText('translucencyBlur')} />
      <SettingSwitch settingKey="animations" label={settingsText('animations')} />
    </Section>
  );
}

function ArtificialIntelligence() {
  const settings = useSettings();
  return (
    <Section title={settingsText('ai')} name="ai">
      <div className="row">
        <label className="field grow">
          <span className="label">
            {settingsText('contextSizeTokens')}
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
            {settingsText('unloadModelAfterIdle')}
          </span>
          <Select className="keep-alive" value={String(settings.keep_alive)} onChange={(picked) => save({ keep_alive: picked })}>
            {KeepAliveValues.map((value) => (
              <option key={value} value={value}>
                {value === KEEP_FOREVER ? settingsText('never') : formatDuration(value)}
              </option>
            ))}
          </Select>
        </label>
        <label className="field grow">
          <span className="label">{settingsText('cpuThreads0Auto')}</span>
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
        {settingsText('smallerContextUsesLess')}
      </div>
      <SettingSwitch
        settingKey="cpu_only"
        label={settingsText('cpuOnlyDonT')}
      />
      <SettingSwitch
        settingKey="energy_saver"
        label={settingsText('powerSavingMode')}
        hint={settingsText('halfCpuThreadsUnload')}
      />
      <label className="field">
        <span className="label">{settingsText('ollamaUrl')}</span>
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
          <div>{settingsText('showWidgetAtTop')}</div>
        </label>
        <button className="btn small island-reset" onClick={() => islandResetPosition().catch(toastError)}>
          {settingsText('resetPosition')}
        </button>
      </div>
      <div className="sub">{SHORTCUT_LINE()}</div>
    </Section>
  );
}

const PERMISSIONS: { key: string; label: SettingsTextKey; hint: SettingsTextKey }[] = [
  { key: 'allow_internet', label: 'internetLabel', hint: 'internetHint' },
  { key: 'allow_files', label: 'filesLabel', hint: 'filesHint' },
  { key: 'allow_screen', label: 'screenLabel', hint: 'screenHint' },
  { key: 'allow_camera', label: 'cameraLabel', hint: 'cameraHint' },
  { key: 'allow_control', label: 'controlLabel', hint: 'controlHint' },
];

function Privacy() {
  return (
    <Section title={settingsText('privacyAccess')} name="privacy">
      <div className="sub">
        {settingsText('allChatsDocumentsMemory')}
      </div>
      {PERMISSIONS.map((permission) => (
        <SettingSwitch key={permission.key} settingKey={permission.key} label={settingsText(permission.label)} hint={settingsText(permission.hint)} />
      ))}
    </Section>
  );
}

function About() {
  return (
    <Section title={settingsText('about')} name="about">
      <b>Norvala 2.5.0</b>
      <details className="licences">
        <summary>{settingsText('componentLicenses')}</summary>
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
      settingsText('resetSettings'),
      settingsText('chatsAndMemoryAre'),
      true,
    );
    if (agreed) await updateSettings(resetPatch(currentSettings()));
  };
  return (
    <Section title={settingsText('reset')} name="reset">
      <div className="row">
        <button className="btn run-wizard" onClick={() => save({ setup_done: false })}>
          {settingsText('runSetupWizard')}
        </button>
        <button className="btn danger reset-settings" onClick={() => reset().catch(toastError)}>
          {settingsText('resetAppearanceAndOptions')}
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
          <h2>{settingsText('voice')}</h2>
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

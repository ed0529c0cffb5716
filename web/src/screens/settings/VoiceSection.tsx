// The Voice section: the offline speech engine, the reading voice and the microphone switches.
import { Volume2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { lookupText } from '../../i18n';
import { toastError } from '../../stores/app';
import { updateSettings, useSettings } from '../../stores/settings';
import type { SystemVoice } from '../../api/types';
import { localVoices, onVoicesChanged, speakText, startWakeLoop, stopWakeLoop, systemVoices, useSpeechEngineState } from '../../voice';
import { askConfirm } from '../../windows/main/dialogStore';
import { SettingSwitch } from './SettingSwitch';
import { SpeechModels } from './options';
import { Select } from '../../ui/Select';
import { settingsText } from './texts';

function useLocalVoices(): SpeechSynthesisVoice[] {
  const [voices, setVoices] = useState<SpeechSynthesisVoice[]>(() => localVoices());
  useEffect(() => onVoicesChanged(setVoices), []);
  return voices;
}

// The speech service's voices, asked once when the section opens.
function useSystemVoices(): SystemVoice[] {
  const [voices, setVoices] = useState<SystemVoice[]>([]);
  useEffect(() => {
    let open = true;
    void systemVoices().then((list) => {
      if (open) setVoices(list);
    });
    return () => {
      open = false;
    };
  }, []);
  return voices;
}

export function VoiceSection() {
  const settings = useSettings();
  const speech = useSpeechEngineState(askConfirm);
  const voices = useLocalVoices();
  const serviceVoices = useSystemVoices();
  const [chosen, setChosen] = useState(() => String(settings.whisper_model));
  const installedModels = speech.status?.models ?? [];
  const chosenInstalled = installedModels.includes(chosen);

  const switchWake = async (on: boolean) => {
    if (on) {
      await startWakeLoop();
      await updateSettings({ wake_word: true });
    } else {
      stopWakeLoop();
      await updateSettings({ wake_word: false });
    }
  };

  const switchMute = async (muted: boolean) => {
    if (muted) {
      stopWakeLoop();
      await updateSettings({ mic_muted: true });
    } else {
      await updateSettings({ mic_muted: false });
      if (settings.wake_word) startWakeLoop().catch(() => {});
    }
  };

  return (
    <div className="card col voice-section">
      <div>
        {settingsText('speechRecognitionNorvalaWave')}
      </div>
      <div className="row stt-badges">
        {speech.status?.binary ? (
          <span className="badge ok">Norvala Wave ✓</span>
        ) : (
          <span className="badge warn">{settingsText('notInstalled')}</span>
        )}
        {installedModels.map((model) => (
          <span key={model} className="badge ok">
            {model}
          </span>
        ))}
      </div>
      <div className="row">
        <Select className="speech-model" value={chosen} onChange={(picked) => setChosen(picked)}>
          {SpeechModels.map((model) => (
            <option key={model.id} value={model.id}>
              {model.size + settingsText(model.hint)}
            </option>
          ))}
        </Select>
        <button
          className="btn primary stt-install"
          disabled={speech.progress !== ''}
          onClick={() => void speech.install(chosen)}
        >
          {speech.progress !== ''
            ? speech.progress
            : chosenInstalled
              ? settingsText('use')
              : lookupText('install')}
        </button>
        {chosenInstalled && chosen !== settings.whisper_model ? (
          <button className="btn make-default" onClick={() => updateSettings({ whisper_model: chosen }).catch(toastError)}>
            {lookupText('makeDefault')}
          </button>
        ) : null}
      </div>
      <div className="field">
        <span className="label">
          {settingsText('speechVoice')}
        </span>
        <div className="row">
          <Select
            className="tts-voice grow"
            value={String(settings.tts_voice ?? '')}
            onChange={(picked) => updateSettings({ tts_voice: picked }).catch(toastError)}
          >
            <option value="">{settingsText('autoByLanguage')}</option>
            {voices.map((voice) => (
              <option key={voice.voiceURI + voice.name} value={voice.name}>
                {`${voice.name} (${voice.lang})`}
              </option>
            ))}
            {serviceVoices.map((voice) => (
              <option key={`service:${voice.name}`} className="service-voice" value={voice.name}>
                {`${voice.name} (${voice.lang}) · speech-dispatcher`}
              </option>
            ))}
          </Select>
          <button
            className="icon-btn speak-sample"
            title={lookupText('speak')}
            onClick={() =>
              void speakText(
                settingsText('hiIAmNorvala'),
              )
            }
          >
            <Volume2 size={16} />
          </button>
        </div>
        {voices.length === 0 && serviceVoices.length === 0 ? (
          <div className="req no-voices">
            {settingsText('noVoicesFound')}
          </div>
        ) : null}
      </div>
      <div className="field">
        <span className="label">
          {settingsText('speechRate')}: {Number(settings.tts_rate).toFixed(1)}×
        </span>
        <input
          type="range"
          className="tts-rate"
          min={0.5}
          max={2}
          step={0.1}
          value={Number(settings.tts_rate)}
          onChange={(event) => updateSettings({ tts_rate: Number(event.target.value) }).catch(toastError)}
        />
      </div>
      <SettingSwitch
        settingKey="tts_auto"
        label={settingsText('readAllAnswersAloud')}
      />
      <label className="switch wake-switch">
        <input
          type="checkbox"
          checked={settings.wake_word === true}
          onChange={(event) => switchWake(event.target.checked).catch(toastError)}
        />
        <div>
          <div>
            {settingsText('wakePhraseHeyNorva')}
          </div>
          <div className="sub">
            {settingsText('micListensContinuouslyLocally')}
          </div>
        </div>
      </label>
      <label className="switch mute-switch">
        <input
          type="checkbox"
          checked={settings.mic_muted === true}
          onChange={(event) => switchMute(event.target.checked).catch(toastError)}
        />
        <div>
          {settingsText('muteMicrophoneCompletely')}
        </div>
      </label>
    </div>
  );
}

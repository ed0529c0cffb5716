// The form of the Images, Photo edit, Icons and Pixel art tabs: one picture from the image engine
// per press, pixelated in the Pixel art tab.
import { useState } from 'react';
import { renderGenerate } from '../../api/engines';
import { cancel, ollamaPs, unload } from '../../api/ollama';
import { lookupText } from '../../i18n';
import { pixelate } from '../../engines/pixel';
import { toastError } from '../../stores/app';
import { useEvent } from '../../ui/useEvent';
import {
  DEFAULT_NEGATIVE,
  effectiveModel,
  IMAGE_SIZES,
  imagePrompt,
  PIXEL_COLORS,
  PIXEL_SIZES,
  type ImageTabId,
} from './imageRequest';
import { RenderInstallCard } from './RenderInstallCard';
import { useRenderStatusWatch } from './renderStatusWatch';
import { pickImage, saveResult } from './studioActions';
import { studioText } from './texts';
import { Select } from '../../ui/Select';
import { NumberField } from '../../ui/NumberField';

const PLACEHOLDERS = { edit: 'editPlaceholder', icon: 'iconPlaceholder' } as const;

// Every loaded language model leaves the graphics memory to the image engine; a failure to ask
// or to unload one changes nothing for the picture.
async function unloadLanguageModels(): Promise<void> {
  const loaded = await ollamaPs().then((reply) => reply?.models ?? [], () => []);
  for (const model of loaded) await unload(model.name).catch(() => {});
}

const squareLabel = (side: number) => `${side}×${side}`;

export function ImageForm({ tab }: { tab: ImageTabId }) {
  const watch = useRenderStatusWatch();
  const [prompt, setPrompt] = useState('');
  const [negative, setNegative] = useState(DEFAULT_NEGATIVE);
  const [chosenModel, setChosenModel] = useState('');
  const [size, setSize] = useState(512);
  const [steps, setSteps] = useState(0);
  const [seed, setSeed] = useState(-1);
  const [photo, setPhoto] = useState('');
  const [strength, setStrength] = useState(0.6);
  const [pixelSize, setPixelSize] = useState(32);
  const [pixelColors, setPixelColors] = useState(16);
  const [result, setResult] = useState('');
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState('');

  useEvent('render-progress', (payload) => setProgress(`${payload.step}/${payload.total}`));

  const models = watch.status?.models ?? [];
  const model = effectiveModel(chosenModel, models);
  const installed = watch.status?.engine === true && models.length > 0;
  const canGenerate = !busy && prompt.trim() !== '' && model !== '' && (tab !== 'edit' || photo !== '');

  const generate = async () => {
    setBusy(true);
    setProgress('');
    try {
      await unloadLanguageModels();
      const reply = await renderGenerate({
        prompt: imagePrompt(tab, prompt),
        negative,
        model,
        width: size,
        height: size,
        steps,
        seed,
        init_image: tab === 'edit' ? photo : '',
        strength,
      });
      setResult(tab === 'pixel' ? await pixelate(reply.b64, pixelSize, pixelColors) : reply.b64);
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy(false);
    }
  };

  const choosePhoto = () =>
    pickImage().then((picture) => {
      if (picture !== null) setPhoto(picture);
    }, toastError);

  // Works on the picture shown, which is already pixel art.
  const repixelate = () => pixelate(result, pixelSize, pixelColors).then(setResult, toastError);

  const pixelateOwn = () =>
    pickImage()
      .then((picture) => (picture === null ? null : pixelate(picture, pixelSize, pixelColors)))
      .then((pixels) => {
        if (pixels !== null) setResult(pixels);
      }, toastError);

  const placeholder = studioText(tab === 'edit' || tab === 'icon' ? PLACEHOLDERS[tab] : 'imagePlaceholder');

  return (
    <div className="col image-form">
      {!installed && <RenderInstallCard watch={watch} />}
      <div className="studio-columns">
        <div className="col">
          {tab === 'edit' && (
            <div className="row">
              <button className="btn" onClick={choosePhoto}>
                {studioText('pickPhoto')}
              </button>
              {photo && <img className="photo-thumb" src={'data:image/png;base64,' + photo} alt="" />}
            </div>
          )}
          <textarea rows={3} value={prompt} placeholder={placeholder} onChange={(event) => setPrompt(event.target.value)} />
          <input
            value={negative}
            placeholder={studioText('negativePlaceholder')}
            onChange={(event) => setNegative(event.target.value)}
          />
          <div className="row">
            <Select className="image-model" value={model} onChange={(picked) => setChosenModel(picked)}>
              {models.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </Select>
            <Select className="image-size" value={size} onChange={(picked) => setSize(Number(picked))}>
              {IMAGE_SIZES.map((side) => (
                <option key={side} value={side}>
                  {squareLabel(side)}
                </option>
              ))}
            </Select>
            <label className="row">
              {studioText('steps')}
              <NumberField className="image-steps" min={0} max={50} value={steps} onChange={setSteps} />
            </label>
            <label className="row">
              {'Seed '}
              <NumberField className="image-seed" value={seed} onChange={setSeed} />
            </label>
          </div>
          {tab === 'edit' && (
            <label className="col">
              {studioText('strength') + ': ' + strength.toFixed(2)}
              <input
                type="range"
                min={0.1}
                max={0.95}
                step={0.05}
                value={strength}
                onChange={(event) => setStrength(Number(event.target.value))}
              />
            </label>
          )}
          {tab === 'pixel' && (
            <div className="row">
              <label className="row">
                {studioText('pixelSize')}
                <Select className="pixel-size" value={pixelSize} onChange={(picked) => setPixelSize(Number(picked))}>
                  {PIXEL_SIZES.map((side) => (
                    <option key={side} value={side}>
                      {squareLabel(side)}
                    </option>
                  ))}
                </Select>
              </label>
              <label className="row">
                {studioText('pixelColors')}
                <Select
                  className="pixel-colors"
                  value={pixelColors}
                  onChange={(picked) => setPixelColors(Number(picked))}
                >
                  {PIXEL_COLORS.map((count) => (
                    <option key={count} value={count}>
                      {count}
                    </option>
                  ))}
                </Select>
              </label>
              {result && (
                <button className="btn small" onClick={repixelate}>
                  {studioText('repixelate')}
                </button>
              )}
            </div>
          )}
          <div className="row">
            <button className="btn primary generate" disabled={!canGenerate} onClick={generate}>
              {busy ? '… ' + progress : '✦ ' + studioText('generate')}
            </button>
            {busy && (
              <button className="btn danger" onClick={() => cancel('render').catch(toastError)}>
                {studioText('stop')}
              </button>
            )}
            {tab === 'pixel' && (
              <button className="btn" onClick={pixelateOwn}>
                {studioText('pixelateOwn')}
              </button>
            )}
          </div>
        </div>
        <div className="card studio-result">
          {result ? (
            <>
              <img
                className={tab === 'pixel' ? 'result pixelated' : 'result'}
                src={'data:image/png;base64,' + result}
                alt=""
              />
              <button className="btn" onClick={() => saveResult(result, 'image.png', 'png')}>
                {lookupText('save')}
              </button>
            </>
          ) : (
            <span className="sub">{busy ? studioText('generating') + progress : studioText('resultHere')}</span>
          )}
        </div>
      </div>
    </div>
  );
}

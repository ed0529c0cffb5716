// The 3D tab: a model describes an object in primitives, Norvala Mesh previews it and writes it
// as GLB or OBJ.
import { useEffect, useRef, useState } from 'react';
import { WebGLRenderer, type Group } from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { aiJson } from '../../api/ollama';
import {
  buildMeshGroup,
  buildPreviewScene,
  disposeMeshGroup,
  exportGlb,
  exportObj,
  meshPrompt,
  primitiveCount,
} from '../../engines/mesh';
import { bytesToBase64, fieldOf } from '../../engines/values';
import { toastError, useApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { engineTabModel, MeshModelFamilies } from './engineModel';
import { saveResult } from './studioActions';
import { studioText } from './texts';

const PREVIEW_HEIGHT = 420;

/** Turns on its own until the description changes or the tab closes, then frees its renderer. A
 * platform without WebGL gets an error toast and no preview; the exports still work. */
function MeshPreview({ description }: { description: unknown }) {
  const holder = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const host = holder.current;
    if (!host) return;
    let group: Group | null = null;
    let renderer: WebGLRenderer | null = null;
    let controls: OrbitControls | null = null;
    let frame = 0;
    try {
      group = buildMeshGroup(description);
      const width = host.clientWidth;
      const preview = buildPreviewScene(group, fieldOf(description, 'background'));
      const { scene, camera } = preview;
      camera.aspect = width / PREVIEW_HEIGHT;
      camera.updateProjectionMatrix();
      const active = new WebGLRenderer({ antialias: true });
      renderer = active;
      active.setPixelRatio(window.devicePixelRatio);
      active.setSize(width, PREVIEW_HEIGHT);
      host.appendChild(active.domElement);
      const orbit = new OrbitControls(camera, active.domElement);
      controls = orbit;
      orbit.target.copy(preview.center);
      orbit.autoRotate = true;
      const draw = () => {
        try {
          orbit.update();
          active.render(scene, camera);
          frame = requestAnimationFrame(draw);
        } catch (reason) {
          toastError(reason);
        }
      };
      draw();
    } catch (reason) {
      toastError(reason);
    }
    return () => {
      cancelAnimationFrame(frame);
      controls?.dispose();
      renderer?.domElement.remove();
      renderer?.dispose();
      // The browser keeps only a few WebGL contexts; this one goes now, not when collected.
      renderer?.forceContextLoss();
      if (group) disposeMeshGroup(group);
    };
  }, [description]);

  return <div className="mesh-preview" ref={holder} />;
}

const fileBase = (description: unknown) => {
  const name = fieldOf(description, 'name');
  return typeof name === 'string' && name !== '' ? name : 'model';
};

export function MeshTab() {
  const settings = useSettings();
  const installed = useApp((app) => app.models);
  const model = engineTabModel(MeshModelFamilies, settings, installed);
  const [prompt, setPrompt] = useState('');
  const [description, setDescription] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);

  const create = async () => {
    if (!model) return;
    setBusy(true);
    try {
      const reply = await aiJson(model, meshPrompt, prompt);
      // Built once here so that a description the engine cannot build is never shown.
      disposeMeshGroup(buildMeshGroup(reply));
      setDescription(reply);
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy(false);
    }
  };

  const saveGlb = () =>
    exportGlb(description).then((glb) => saveResult(glb, fileBase(description) + '.glb', 'glb'), toastError);

  const saveObj = () => {
    let obj: string;
    try {
      obj = bytesToBase64(new TextEncoder().encode(exportObj(description)));
    } catch (reason) {
      toastError(reason);
      return;
    }
    return saveResult(obj, fileBase(description) + '.obj', 'obj');
  };

  const name = fieldOf(description, 'name');
  return (
    <div className="col engine-tab mesh-tab">
      <div className="sub">{studioText('meshNote')}</div>
      <div className="row">
        <input
          className="grow engine-prompt"
          value={prompt}
          placeholder={studioText('meshPlaceholder')}
          onChange={(event) => setPrompt(event.target.value)}
        />
        <button className="btn primary engine-create" disabled={!prompt.trim() || busy || !model} onClick={create}>
          {busy ? '…' : '✦ ' + studioText('createMesh')}
        </button>
      </div>
      {description !== null && (
        <>
          <MeshPreview description={description} />
          <div className="sub engine-status">
            {`${typeof name === 'string' ? name : ''} · ${primitiveCount(description)} ${studioText('primitives')} · ${studioText('model')}: ${model}`}
          </div>
          <div className="row">
            <button className="btn save-glb" onClick={saveGlb}>
              GLB
            </button>
            <button className="btn save-obj" onClick={saveObj}>
              OBJ
            </button>
          </div>
        </>
      )}
    </div>
  );
}

// Norvala Mesh: a model's description of an object made of primitives, built as a three.js
// group, previewed, drawn as a still and written as GLB or OBJ.
import {
  Box3,
  BoxGeometry,
  CapsuleGeometry,
  Color,
  ConeGeometry,
  CylinderGeometry,
  DirectionalLight,
  DoubleSide,
  FrontSide,
  Group,
  HemisphereLight,
  MathUtils,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  PlaneGeometry,
  Scene,
  SphereGeometry,
  TorusGeometry,
  Vector3,
  WebGLRenderer,
  type BufferGeometry,
  type Object3D,
} from 'three';
import { GLTFExporter } from 'three/examples/jsm/exporters/GLTFExporter.js';
import { OBJExporter } from 'three/examples/jsm/exporters/OBJExporter.js';
import { bytesToBase64, clampNumber, entryOf, fieldOf, hexColorOr, listOf, numberOr } from './values';

export const meshPrompt = `Ты 3D-дизайнер. Построй объект из простых примитивов. Ответь JSON:
{"name":"название","background":"#0b1020","objects":[{"type":"box|sphere|cylinder|cone|torus|capsule|plane","size":[ширина,высота,глубина],"position":[x,y,z],"rotation":[x°,y°,z°],"color":"#rrggbb","metalness":0..1,"roughness":0..1}]}
Правила: ось Y вверх, объект стоит на y=0, размеры в метрах (обычно 0.1–3). sphere: size[0]=диаметр. cylinder/cone: size[0]=диаметр, size[1]=высота. torus: size[0]=диаметр, size[2]=толщина. capsule: size[0]=диаметр, size[1]=длина. Используй 6–40 примитивов, чтобы форма была узнаваемой, детали — отдельными примитивами. Только JSON.`;

export const DEFAULT_MESH_BACKGROUND = '#0b1020';
const MAX_PRIMITIVES = 200;

/** The description's name, or the name the engine gives an unnamed object. */
export function meshName(description: unknown): string {
  const name = fieldOf(description, 'name');
  return typeof name === 'string' && name !== '' ? name : 'Norvala Mesh';
}

/** The length of the description's `objects` as written, beyond the build limit too. */
export function primitiveCount(description: unknown): number {
  const objects = fieldOf(description, 'objects');
  return Array.isArray(objects) ? objects.length : 0;
}

function primitiveSize(size: unknown): [number, number, number] {
  const entries = size === undefined || size === null ? [1, 1, 1] : listOf(size, 'size');
  const read = entries.map((entry) => clampNumber(numberOr(entry, 1), 0.001, 100));
  const a = read.length > 0 ? read[0] : 1;
  return [a, read[1] ?? a, read[2] ?? a];
}

function primitiveGeometry(type: unknown, [a, b, c]: [number, number, number]): BufferGeometry {
  switch (type) {
    case 'sphere':
      return new SphereGeometry(a / 2, 32, 20);
    case 'cylinder':
      return new CylinderGeometry(a / 2, a / 2, b, 32);
    case 'cone':
      return new ConeGeometry(a / 2, b, 32);
    case 'torus':
      return new TorusGeometry(a / 2, Math.max(0.005, c / 2), 16, 48);
    case 'capsule':
      return new CapsuleGeometry(a / 2, b, 8, 16);
    case 'plane':
      return new PlaneGeometry(a, b);
    default:
      return new BoxGeometry(a, b, c);
  }
}

function buildPrimitive(primitive: unknown): Mesh {
  const type = fieldOf(primitive, 'type');
  const geometry = primitiveGeometry(type, primitiveSize(fieldOf(primitive, 'size')));
  const material = new MeshStandardMaterial({
    color: hexColorOr(fieldOf(primitive, 'color'), '#8aa4ff'),
    metalness: clampNumber(numberOr(fieldOf(primitive, 'metalness'), 0.1), 0, 1),
    roughness: clampNumber(numberOr(fieldOf(primitive, 'roughness'), 0.6), 0, 1),
    side: type === 'plane' ? DoubleSide : FrontSide,
  });
  const mesh = new Mesh(geometry, material);
  const position = fieldOf(primitive, 'position');
  const rotation = fieldOf(primitive, 'rotation');
  mesh.position.set(
    numberOr(entryOf(position, 0), 0),
    numberOr(entryOf(position, 1), 0),
    numberOr(entryOf(position, 2), 0),
  );
  mesh.rotation.set(
    MathUtils.degToRad(numberOr(entryOf(rotation, 0), 0)),
    MathUtils.degToRad(numberOr(entryOf(rotation, 1), 0)),
    MathUtils.degToRad(numberOr(entryOf(rotation, 2), 0)),
  );
  return mesh;
}

/** One mesh per primitive, in the order of `objects`, the first 200 of them. */
export function buildMeshGroup(description: unknown): Group {
  if (description === null || description === undefined) throw new TypeError('Описание 3D-модели пустое');
  const group = new Group();
  group.name = meshName(description);
  const objects = listOf(fieldOf(description, 'objects'), 'objects');
  for (const primitive of objects.slice(0, MAX_PRIMITIVES)) group.add(buildPrimitive(primitive));
  return group;
}

export interface PreviewScene {
  scene: Scene;
  camera: PerspectiveCamera;
  center: Vector3;
  size: number;
}

/** The group lit and framed by a camera that looks at its centre from the front right, above. */
export function buildPreviewScene(group: Group, background: unknown): PreviewScene {
  const scene = new Scene();
  scene.background = new Color(hexColorOr(background, DEFAULT_MESH_BACKGROUND));
  scene.add(new HemisphereLight('#dbe8ff', '#1a2030', 1.1));
  const sun = new DirectionalLight('#ffffff', 2.2);
  sun.position.set(3, 6, 4);
  scene.add(sun);
  scene.add(group);

  group.updateMatrixWorld(true);
  const box = new Box3().setFromObject(group);
  // An empty box has its centre at the origin and no size.
  const center = box.getCenter(new Vector3());
  const diagonal = box.getSize(new Vector3()).length();
  const size = diagonal > 0 ? diagonal : 1;

  const camera = new PerspectiveCamera(40, 1, size / 100, size * 20);
  camera.position.set(center.x + 0.9 * size, center.y + 0.6 * size, center.z + 1.1 * size);
  camera.lookAt(center);
  return { scene, camera, center, size };
}

/** Frees the geometries and materials of a built group. */
export function disposeMeshGroup(group: Object3D): void {
  group.traverse((node) => {
    if (node instanceof Mesh) {
      node.geometry.dispose();
      (node.material as MeshStandardMaterial).dispose();
    }
  });
}

/** A still of the description's preview, as base64 PNG. */
export function renderMeshPng(description: unknown, width = 768, height = 768): string {
  const group = buildMeshGroup(description);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  let renderer: WebGLRenderer | null = null;
  try {
    renderer = new WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    renderer.setSize(width, height, false);
    const { scene, camera } = buildPreviewScene(group, fieldOf(description, 'background'));
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    renderer.render(scene, camera);
    return canvas.toDataURL('image/png').split(',')[1];
  } finally {
    renderer?.dispose();
    renderer?.forceContextLoss();
    disposeMeshGroup(group);
  }
}

/** The description as a binary glTF 2.0 file, in base64. */
export async function exportGlb(description: unknown): Promise<string> {
  const group = buildMeshGroup(description);
  try {
    const glb = await new GLTFExporter().parseAsync(group, { binary: true, trs: true });
    return bytesToBase64(glb as ArrayBuffer);
  } finally {
    disposeMeshGroup(group);
  }
}

/** The description as Wavefront OBJ text, without a material file. */
export function exportObj(description: unknown): string {
  const group = buildMeshGroup(description);
  try {
    group.updateMatrixWorld(true);
    return new OBJExporter().parse(group);
  } finally {
    disposeMeshGroup(group);
  }
}

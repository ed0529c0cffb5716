// @vitest-environment happy-dom
import {
  CapsuleGeometry,
  CylinderGeometry,
  DoubleSide,
  FrontSide,
  Mesh,
  MeshStandardMaterial,
  SphereGeometry,
  TorusGeometry,
  type BufferGeometry,
} from 'three';
import { describe, expect, it } from 'vitest';
import { buildMeshGroup, buildPreviewScene, exportGlb, exportObj, meshPrompt } from './mesh';

const meshes = (description: unknown) => buildMeshGroup(description).children as Mesh[];
const only = (primitive: unknown) => meshes({ objects: [primitive] })[0];
const params = (geometry: BufferGeometry) => (geometry as unknown as { parameters: Record<string, number> }).parameters;

describe('meshPrompt', () => {
  it('is the three lines the model is given', () => {
    const lines = meshPrompt.split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[0]).toBe('Ты 3D-дизайнер. Построй объект из простых примитивов. Ответь JSON:');
    expect(lines[1].startsWith('{"name":"название","background":"#0b1020","objects":[{"type":"box|sphere|')).toBe(true);
    expect(lines[2].endsWith('детали — отдельными примитивами. Только JSON.')).toBe(true);
  });
});

describe('buildMeshGroup', () => {
  it('names the group by the description, or Norvala Mesh', () => {
    expect(buildMeshGroup({ name: 'Дом' }).name).toBe('Дом');
    expect(buildMeshGroup({ name: '' }).name).toBe('Norvala Mesh');
    expect(buildMeshGroup({}).name).toBe('Norvala Mesh');
    expect(buildMeshGroup({}).children).toHaveLength(0);
  });

  it('reads sizes as diameters, lengths and thicknesses', () => {
    const sphere = only({ type: 'sphere', size: [2] });
    expect(sphere.geometry).toBeInstanceOf(SphereGeometry);
    expect(params(sphere.geometry)).toMatchObject({ radius: 1, widthSegments: 32, heightSegments: 20 });

    const cylinder = only({ type: 'cylinder', size: [1, 3] });
    expect(cylinder.geometry).toBeInstanceOf(CylinderGeometry);
    expect(params(cylinder.geometry)).toMatchObject({ radiusTop: 0.5, radiusBottom: 0.5, height: 3 });

    const torus = only({ type: 'torus', size: [2, 1, 0] });
    expect(torus.geometry).toBeInstanceOf(TorusGeometry);
    expect(params(torus.geometry)).toMatchObject({ radius: 1, tube: 0.005, radialSegments: 16, tubularSegments: 48 });

    const capsule = only({ type: 'capsule', size: [0.5, 2] });
    expect(capsule.geometry).toBeInstanceOf(CapsuleGeometry);
    capsule.geometry.computeBoundingBox();
    expect(capsule.geometry.boundingBox!.max.y - capsule.geometry.boundingBox!.min.y).toBeCloseTo(2.5, 6);
  });

  it('limits sizes and fills missing entries from the first', () => {
    expect(params(only({ size: [0, 500, '2'] }).geometry)).toMatchObject({ width: 0.001, height: 100, depth: 1 });
    expect(params(only({ size: [] }).geometry)).toMatchObject({ width: 1, height: 1, depth: 1 });
    expect(params(only({ size: [2] }).geometry)).toMatchObject({ width: 2, height: 2, depth: 2 });
    expect(params(only({}).geometry)).toMatchObject({ width: 1, height: 1, depth: 1 });
  });

  it('builds an unknown type as a box, and a plane from both sides', () => {
    expect(only({ type: 'pyramid', size: [1, 2, 3] }).geometry.type).toBe('BoxGeometry');
    expect((only({ type: 'plane' }).material as MeshStandardMaterial).side).toBe(DoubleSide);
    expect((only({ type: 'box' }).material as MeshStandardMaterial).side).toBe(FrontSide);
  });

  it('reads materials and placement with their defaults and limits', () => {
    const plain = only({});
    const material = plain.material as MeshStandardMaterial;
    expect(material.color.getHexString()).toBe('8aa4ff');
    expect([material.metalness, material.roughness]).toEqual([0.1, 0.6]);
    expect(plain.position.toArray()).toEqual([0, 0, 0]);

    const read = only({ color: '#ff0000', metalness: 3, roughness: '0.2', position: [1, 'a', 2], rotation: [90, 0, 180] });
    const readMaterial = read.material as MeshStandardMaterial;
    expect(readMaterial.color.getHexString()).toBe('ff0000');
    expect([readMaterial.metalness, readMaterial.roughness]).toEqual([1, 0.6]);
    expect(read.position.toArray()).toEqual([1, 0, 2]);
    expect(read.rotation.x).toBeCloseTo(Math.PI / 2, 12);
    expect(read.rotation.z).toBeCloseTo(Math.PI, 12);
    expect(read.rotation.order).toBe('XYZ');
  });

  it('builds the first 200 primitives', () => {
    expect(meshes({ objects: Array.from({ length: 250 }, () => ({})) })).toHaveLength(200);
  });

  it('refuses lists of the wrong kind with a type error', () => {
    for (const objects of [3, true, { type: 'box' }]) {
      expect(() => buildMeshGroup({ objects })).toThrow(TypeError);
    }
    expect(() => buildMeshGroup({ objects: [{ size: 2 }] })).toThrow(TypeError);
    expect(() => buildMeshGroup(null)).toThrow(TypeError);
    expect(buildMeshGroup([1, 2]).children).toHaveLength(0);
  });
});

describe('buildPreviewScene', () => {
  it('frames an empty group from a unit distance', () => {
    const { camera, center, size, scene } = buildPreviewScene(buildMeshGroup({}), undefined);
    expect(size).toBe(1);
    expect(center.toArray()).toEqual([0, 0, 0]);
    expect(camera.position.toArray()).toEqual([0.9, 0.6, 1.1]);
    expect([camera.fov, camera.aspect, camera.near, camera.far]).toEqual([40, 1, 0.01, 20]);
    const ahead = camera.getWorldDirection(camera.position.clone());
    expect(ahead.dot(camera.position.clone().normalize().negate())).toBeCloseTo(1, 9);
    expect((scene.background as { getHexString(): string }).getHexString()).toBe('0b1020');
  });

  it('frames the bounding box of the placed primitives', () => {
    const group = buildMeshGroup({ objects: [{ size: [2, 2, 2], position: [10, 1, 0] }, { size: [2, 2, 2], position: [14, 1, 0] }] });
    const { camera, center, size, scene } = buildPreviewScene(group, '#123456');
    expect(center.toArray()).toEqual([12, 1, 0]);
    expect(size).toBeCloseTo(Math.hypot(6, 2, 2), 12);
    expect(camera.position.x).toBeCloseTo(12 + 0.9 * size, 12);
    expect(camera.near).toBeCloseTo(size / 100, 12);
    expect((scene.background as { getHexString(): string }).getHexString()).toBe('123456');
    const lights = scene.children.filter((node) => node.type.endsWith('Light'));
    expect(lights.map((light) => light.type)).toEqual(['HemisphereLight', 'DirectionalLight']);
    expect(lights[1].position.toArray()).toEqual([3, 6, 4]);
  });
});

describe('exportObj', () => {
  it('writes each primitive with its placement and indices across the file', () => {
    const obj = exportObj({
      objects: [
        { type: 'box', size: [2, 2, 2], position: [5, 0, 0] },
        { type: 'plane', size: [1, 1], position: [0, 3, 0], rotation: [0, 90, 0] },
      ],
    });
    const objects = obj.split('\n').filter((line) => line.startsWith('o '));
    expect(objects).toEqual(['o ', 'o ']);
    expect(obj).not.toContain('mtllib');
    const vertices = obj.split('\n').filter((line) => line.startsWith('v ')).map((line) => line.split(' ').slice(1).map(Number));
    expect(vertices).toHaveLength(24 + 4);
    const box = vertices.slice(0, 24);
    expect(Math.min(...box.map((v) => v[0]))).toBeCloseTo(4, 6);
    expect(Math.max(...box.map((v) => v[0]))).toBeCloseTo(6, 6);
    // The plane turned about Y faces +X: its corners lie at x = 0.
    for (const [x, y] of vertices.slice(24)) {
      expect(x).toBeCloseTo(0, 6);
      expect(Math.abs(y - 3)).toBeCloseTo(0.5, 6);
    }
    const faces = obj.split('\n').filter((line) => line.startsWith('f '));
    expect(faces).toHaveLength(12 + 2);
    const planeFace = faces[12].split(' ').slice(1).map((corner) => corner.split('/').map(Number));
    for (const [vertex] of planeFace) expect(vertex).toBeGreaterThan(24);
  });
});

describe('exportGlb', () => {
  it('writes one scene whose root node is the named group', async () => {
    const glb = Buffer.from(
      await exportGlb({ name: 'Лампа', objects: [{ type: 'sphere', position: [0, 1, 0] }, { type: 'plane', color: '#ff0000', rotation: [0, 0, 90] }] }),
      'base64',
    );
    expect(glb.toString('latin1', 0, 4)).toBe('glTF');
    expect(glb.readUInt32LE(4)).toBe(2);
    expect(glb.readUInt32LE(8)).toBe(glb.length);
    const jsonLength = glb.readUInt32LE(12);
    expect(glb.toString('latin1', 16, 20)).toBe('JSON');
    const gltf = JSON.parse(glb.toString('utf8', 20, 20 + jsonLength));
    const root = gltf.nodes[gltf.scenes[0].nodes[0]];
    expect(root.name).toBe('Лампа');
    expect(root.children).toHaveLength(2);
    expect(gltf.nodes[root.children[0]].translation).toEqual([0, 1, 0]);
    const turn = gltf.nodes[root.children[1]].rotation;
    expect(turn[2]).toBeCloseTo(Math.SQRT1_2, 9);
    expect(turn[3]).toBeCloseTo(Math.SQRT1_2, 9);
    expect(gltf.materials[1].doubleSided).toBe(true);
    expect(gltf.materials[1].pbrMetallicRoughness.baseColorFactor).toEqual([1, 0, 0, 1]);
  });
});

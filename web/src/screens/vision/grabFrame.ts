// The video element's current picture as a JPEG, base64 without the data-URL prefix.
import { frameSize } from './visionLogic';

export function grabFrame(video: HTMLVideoElement, maxWidth = 1280): string {
  const size = frameSize(video.videoWidth, video.videoHeight, maxWidth);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  canvas.getContext('2d')?.drawImage(video, 0, 0, size.width, size.height);
  const url = canvas.toDataURL('image/jpeg', 0.85);
  return url.slice(url.indexOf(',') + 1);
}

/** Moves the video to `seconds` and answers once the picture there is ready. A seek still under
 * way when this one starts ends with its own `seeked`, so only a settled element counts. */
export function seekTo(video: HTMLVideoElement, seconds: number): Promise<void> {
  return new Promise((resolve) => {
    const settled = () => {
      if (video.seeking) return;
      video.removeEventListener('seeked', settled);
      resolve();
    };
    video.addEventListener('seeked', settled);
    video.currentTime = seconds;
  });
}

// The chat's save action for code blocks: the save dialog, then the file.
import { dialog } from '../../bridge';
import { saveText } from '../../api/tools';
import { lookupText } from '../../i18n';
import { showToast, toastError } from '../../stores/app';

export function saveCode(fileName: string, code: string): void {
  dialog()
    .save({ defaultPath: fileName })
    .then(async (path) => {
      if (!path) return;
      await saveText(path, code);
      showToast(lookupText('done') + ': ' + path);
    })
    .catch(toastError);
}

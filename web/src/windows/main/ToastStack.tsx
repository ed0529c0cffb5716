import { useApp } from '../../stores/app';

export function ToastStack() {
  const toasts = useApp((app) => app.toasts);
  return (
    <div className="toast-stack">
      {toasts.map((toast) => (
        <div key={toast.id} className={toast.error ? 'toast error' : 'toast'}>
          {toast.text}
        </div>
      ))}
    </div>
  );
}

// The page's own window through the window facility: drag it, show or hide it, move and size it,
// maximize it, make it full screen or always on top, read its geometry, state and monitor. The
// core always acts on the window the page lives in. Sizes and positions read back are whole
// physical pixels; to set them, say which unit the numbers are in. Pages cannot create windows:
// the program opens its own.
import { invoke } from '../index';

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string;
  size: PhysicalSize;
  position: PhysicalPosition;
  scaleFactor: number;
}
export type Unit = 'Logical' | 'Physical';
export type Theme = 'light' | 'dark';

const call = <T>(command: string, args: Record<string, unknown> = {}) =>
  invoke<T>(`plugin:window|${command}`, args);

export const currentWindow = {
  startDragging: () => call<null>('start_dragging'),
  show: () => call<null>('show'),
  hide: () => call<null>('hide'),
  setFocus: () => call<null>('set_focus'),
  minimize: () => call<null>('minimize'),
  close: () => call<null>('close'),
  setPosition: (x: number, y: number, unit: Unit = 'Logical') =>
    call<null>('set_position', { value: { [unit]: { x, y } } }),
  setSize: (width: number, height: number, unit: Unit = 'Logical') =>
    call<null>('set_size', { value: { [unit]: { width, height } } }),
  innerSize: () => call<PhysicalSize>('inner_size'),
  outerSize: () => call<PhysicalSize>('outer_size'),
  innerPosition: () => call<PhysicalPosition>('inner_position'),
  outerPosition: () => call<PhysicalPosition>('outer_position'),
  scaleFactor: () => call<number>('scale_factor'),
  isVisible: () => call<boolean>('is_visible'),
  isFocused: () => call<boolean>('is_focused'),
  title: () => call<string>('title'),
  center: () => call<null>('center'),
  maximize: () => call<null>('maximize'),
  unmaximize: () => call<null>('unmaximize'),
  // Maximize or restore, as a double click on a drag region does; only a resizable window.
  toggleMaximize: () => call<null>('internal_toggle_maximize'),
  setFullscreen: (value: boolean) => call<null>('set_fullscreen', { value }),
  setAlwaysOnTop: (value: boolean) => call<null>('set_always_on_top', { value }),
  isMaximized: () => call<boolean>('is_maximized'),
  isMinimized: () => call<boolean>('is_minimized'),
  isFullscreen: () => call<boolean>('is_fullscreen'),
  isAlwaysOnTop: () => call<boolean>('is_always_on_top'),
  isResizable: () => call<boolean>('is_resizable'),
  isDecorated: () => call<boolean>('is_decorated'),
  isClosable: () => call<boolean>('is_closable'),
  isMaximizable: () => call<boolean>('is_maximizable'),
  isMinimizable: () => call<boolean>('is_minimizable'),
  isEnabled: () => call<boolean>('is_enabled'),
  // The desktop's colour preference; null when it states none.
  theme: () => call<Theme | null>('theme'),
  currentMonitor: () => call<Monitor | null>('current_monitor'),
};

export const primaryMonitor = () => call<Monitor | null>('primary_monitor');
export const availableMonitors = () => call<Monitor[]>('available_monitors');
// The monitor under a point in physical pixels; null outside every monitor.
export const monitorFromPoint = (x: number, y: number) =>
  call<Monitor | null>('monitor_from_point', { x, y });
// Where the mouse pointer is, in physical pixels.
export const cursorPosition = () => call<PhysicalPosition>('cursor_position');
// The labels of the program's open windows.
export const getAllWindows = () => call<string[]>('get_all_windows');

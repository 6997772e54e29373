// The page's own window through the window facility: drag it, show or hide it, move and size it,
// read its geometry. The core always acts on the window the page lives in. Sizes and positions
// read back are whole physical pixels; to set them, say which unit the numbers are in.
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
};

export const primaryMonitor = () => call<Monitor | null>('primary_monitor');

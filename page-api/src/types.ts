// The JSON forms of the values the shell answers with and takes.

/** A position in physical pixels. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

/** A size in physical pixels. */
export interface PhysicalSize {
  width: number;
  height: number;
}

/** A position the shell is given: in physical pixels or in logical units. */
export type Position = { Physical: PhysicalPosition } | { Logical: PhysicalPosition };

/** A monitor as the window system reports it, all in physical pixels. */
export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

/** The appearance of a window. */
export type Theme = "light" | "dark";

/** A web view and the window that holds it. */
export interface WebviewReference {
  window_label: string;
  label: string;
}

/** A position argument in physical pixels. */
export function physical(x: number, y: number): Position {
  return { Physical: { x, y } };
}

/** A position argument in logical units (physical pixels / scale factor). */
export function logical(x: number, y: number): Position {
  return { Logical: { x, y } };
}

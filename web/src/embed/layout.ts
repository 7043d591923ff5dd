import { FIGURE_HEIGHT, FIGURE_WIDTH } from '../figure/tables';

/** The pet button's size in CSS pixels at a scale. */
export function petSize(scale: number): { width: number; height: number } {
  return { width: Math.round(FIGURE_WIDTH * scale), height: Math.round(FIGURE_HEIGHT * scale) };
}

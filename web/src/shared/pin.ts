/** PIN fields keep digits only, at most 12 of them. */
export function digitsOnly(value: string, max = 12): string {
  return value.replace(/\D+/g, '').slice(0, max);
}

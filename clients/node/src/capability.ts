import { randomBytes } from 'node:crypto';

/** A fresh session capability: 32 bytes from the system's secure random source, base64url without padding (43 characters). */
export function makeCapability(): string {
  return randomBytes(32).toString('base64url');
}

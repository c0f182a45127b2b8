/** The service's authentication calls. No window event is raised for these paths. */
import { ApiClient } from "./http";
import { compactBody } from "./catalog-api";

export type LoginType = "password" | "captcha";
export type CaptchaScene = "login" | "register";

export interface AuthResult {
  accessToken: string;
  refreshToken?: string;
  expiresIn?: number;
  userId: number;
  phone: string;
  spaceId: number;
  spaceName?: string;
  role?: string;
}

export interface CaptchaResult {
  cooldownSeconds?: number;
  message?: string;
}

export interface LoginRequest {
  phone: string;
  password: string;
  captchaCode?: string;
  loginType: LoginType;
}

export interface RegisterRequest {
  phone: string;
  nickname?: string;
  password: string;
  confirmPassword: string;
  captchaCode: string;
}

export const AuthApi = {
  checkPhoneRegistered(phone: string): Promise<{ registered: boolean }> {
    return ApiClient.get<{ registered: boolean }>("/api/auth/phone/registered", { phone });
  },
  sendCaptcha(account: string, scene: CaptchaScene): Promise<CaptchaResult> {
    return ApiClient.post<CaptchaResult>("/api/auth/captcha/send", { account, scene });
  },
  login(request: LoginRequest): Promise<AuthResult> {
    return ApiClient.post<AuthResult>("/api/auth/login", compactBody({ ...request }));
  },
  register(request: RegisterRequest): Promise<AuthResult> {
    return ApiClient.post<AuthResult>("/api/auth/register", compactBody({ ...request }));
  },
};

/** Eleven digits, the first 1, the second 3 to 9 (after trimming). */
export function isValidPhone(phone: string): boolean {
  return /^1[3-9]\d{9}$/.test(phone.trim());
}

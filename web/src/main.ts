import { mount } from 'svelte';
import { routeFor } from './router';
import './global.css';

const target = document.getElementById('app');
if (target) mount((await routeFor(window.location.pathname)).component, { target });
